/*
 * Runs the account calls of the catalogue service: registration, login by code, display name,
 * deletion, session revocation and per-user state. The calls build a JSON body where they have
 * arguments, send it through rpc or postJson and turn the answer into an optional, a result type
 * or a map. What they share is the auth token in UserSettings, which storeToken writes after
 * registration, a verified login and a session revocation. setDisplayName and setUserState await
 * requireAccount before sending, while getUserState returns early without a token. registerUser,
 * getAccount and touchDevice log standard exceptions and swallow them; the other calls let them
 * reach the caller.
 */
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/quaven_db_calls.h"

#include "catalogue/client_info.h"
#include "catalogue/json_read.h"
#include "persistence/user_settings.h"

#include <QJsonArray>
#include <QJsonDocument>

using catalogue_calls::compact;

namespace {

using catalogue::L;

QCoro::Task<void> storeToken(const QJsonValue& token) {
  // A missing, non-string or empty token leaves the stored one as it was, so an answer without a
  // token never erases a login.
  if (!token.isString() || token.toString().isEmpty()) co_return;
  if (auto* s = UserSettings::instance()) co_await s->setAuthToken(token.toString());
}

}  // namespace

QCoro::Task<std::optional<QString>> QuavenDb::registerUser() {
  const QString url = rpcUrl(L("register_user"));
  log(L("[QuavenDb] registerUser \u2192 ") + url);
  QString error;
  try {
    const RpcAnswer answer = co_await postJson(url, QByteArrayLiteral("{}"), headers(), 20000);
    log(QStringLiteral("[QuavenDb] registerUser \u2190 %1").arg(answer.status));
    // Any other status is reported as none, without an exception, so the caller cannot tell a
    // refusal from a failed transfer.
    if (answer.status != 200) co_return std::nullopt;
    const auto row = rowOf(parseJson(decodeBody(answer.body, answer.contentType).trimmed()));
    if (!row || !row->isObject()) co_return std::nullopt;
    const QJsonObject o = row->toObject();
    const auto userId = json_read::optText(o, QLatin1StringView("user_id"));
    const auto token = json_read::optText(o, QLatin1StringView("token"));
    // Stored before the id is checked: an answer with a token but no user_id returns none and
    // still leaves the token saved.
    if (token) co_await storeToken(*token);
    co_return userId && !userId->isEmpty() ? userId : std::nullopt;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  log(L("[QuavenDb] registerUser ERROR: ") + error);
  co_return std::nullopt;
}

// None stands both for an answer without a usable row and for a failure, which is told apart only
// in the log.
QCoro::Task<std::optional<QuavenAccount>> QuavenDb::getAccount() {
  QString error;
  try {
    const auto row = rowOf(co_await rpc(L("get_account"), QJsonObject()));
    if (!row || !row->isObject()) co_return std::nullopt;
    co_return QuavenAccount::fromJson(row->toObject());
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  log(L("[QuavenDb] getAccount ERROR: ") + error);
  co_return std::nullopt;
}

QCoro::Task<void> QuavenDb::touchDevice() {
  QString error;
  try {
    ClientInfo& info = ClientInfo::instance();
    co_await info.ensureLoaded();
    // The OS name is the one required field; without it nothing is sent. The other fields are left
    // out of the body when unknown.
    if (!info.osName) co_return;
    QJsonObject p;
    p.insert(L("p_os_name"), *info.osName);
    if (info.device) p.insert(L("p_device"), *info.device);
    if (info.osVersion) p.insert(L("p_os_version"), *info.osVersion);
    if (info.appVersion) p.insert(L("p_app_version"), *info.appVersion);
    if (info.appBuild) p.insert(L("p_app_build"), *info.appBuild);
    const RpcAnswer answer =
        co_await postJson(rpcUrl(L("touch_device")), compact(p), headers(), 15000);
    // The status is logged and not acted on, so a refused call looks the same to the caller as an
    // accepted one.
    log(QStringLiteral("[QuavenDb] touchDevice \u2190 %1").arg(answer.status));
    co_return;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  log(L("[QuavenDb] touchDevice ERROR: ") + error);
}

QCoro::Task<void> QuavenDb::requestLoginCode(const QString& email) {
  log(L("[QuavenDb] requestLoginCode \u2192"));
  QJsonObject p;
  p.insert(L("p_email"), email);
  co_await rpc(L("request_login_code"), p);
}

QCoro::Task<LoginResult> QuavenDb::verifyLoginCode(const QString& email, const QString& code) {
  QJsonObject p;
  p.insert(L("p_email"), email);
  p.insert(L("p_code"), code);
  QJsonValue row = co_await rpc(L("verify_login_code"), p);
  // The answer may be the object itself or an array whose first element is taken. An empty array
  // or a non-object throws, because a login has no meaningful empty result.
  if (row.isArray()) {
    if (row.toArray().isEmpty()) throw CatalogueTypeError(L("verify_login_code: empty answer"));
    row = row.toArray().at(0);
  }
  if (!row.isObject()) throw CatalogueTypeError(L("verify_login_code: answer is not an object"));
  LoginResult result = LoginResult::fromJson(row.toObject());
  if (result.token) co_await storeToken(*result.token);
  co_return result;
}

QCoro::Task<DisplayNameResult> QuavenDb::setDisplayName(const QString& name) {
  // Built before the wait for the account: the caller's argument may be gone after it.
  QJsonObject p;
  p.insert(L("p_name"), name);
  co_await requireAccount();
  const auto row = rowOf(co_await rpc(L("set_display_name"), p));
  // An answer without an object is read as an empty one, so fromJson decides what the result holds
  // then.
  co_return DisplayNameResult::fromJson(row && row->isObject() ? row->toObject() : QJsonObject());
}

QCoro::Task<QMap<QString, qint64>> QuavenDb::deleteAccount() {
  const auto row = rowOf(co_await rpc(L("delete_account"), QJsonObject()));
  QMap<QString, qint64> removed;
  if (!row || !row->isObject()) co_return removed;
  const QJsonValue r = row->toObject().value(L("removed"));
  if (!r.isObject()) co_return removed;
  const QJsonObject o = r.toObject();
  // Keeps the numeric members as whole counts and skips the rest: {"a": 3, "b": "x"} gives one
  // entry, a = 3.
  for (auto it = o.begin(); it != o.end(); ++it)
    if (it.value().isDouble())
      removed.insert(it.key(), json_read::integerPart(it.value().toDouble()));
  co_return removed;
}

QCoro::Task<void> QuavenDb::detachEmail() { co_await rpc(L("detach_email"), QJsonObject()); }

QCoro::Task<std::optional<QString>> QuavenDb::revokeSessions() {
  const auto row = rowOf(co_await rpc(L("revoke_sessions"), QJsonObject()));
  if (!row || !row->isObject()) co_return std::nullopt;
  const QJsonObject o = row->toObject();
  // Saves the token the answer carries, so later calls use it instead of the one held before.
  co_await storeToken(o.value(L("token")));
  co_return json_read::optText(o, QLatin1StringView("user_id"));
}

QCoro::Task<QMap<QString, UserStateEntry>> QuavenDb::getUserState(QStringList keys) {
  QMap<QString, UserStateEntry> out;
  QCoro::Task<bool> account = catalogue_calls::hasToken();
  if (!co_await std::move(account)) co_return out;
  QJsonObject p;
  p.insert(L("p_keys"), QJsonArray::fromStringList(keys));
  const QJsonValue answer = co_await rpc(L("get_user_state"), p);
  if (!answer.isArray()) co_return out;
  for (const QJsonValue& e : answer.toArray()) {
    if (!e.isObject()) continue;
    const QJsonObject o = e.toObject();
    // An entry without a string key cannot be filed and is skipped. If a key comes twice, the
    // later entry replaces the earlier one.
    if (!o.value(L("key")).isString()) continue;
    const QJsonValue at = o.value(L("updated_at"));
    out.insert(o.value(L("key")).toString(),
               UserStateEntry{o.value(L("value")),
                              at.isString() ? ServiceTime::parse(at.toString()) : std::nullopt});
  }
  co_return out;
}

QCoro::Task<std::optional<UserStateEntry>> QuavenDb::setUserState(
    const QString& key, const QJsonValue& value, std::optional<ServiceTime> ifUnmodifiedSince) {
  QJsonObject p;
  p.insert(L("p_key"), key);
  // QJsonObject drops a key whose value is undefined, so undefined is turned into null to keep
  // p_value in the body.
  p.insert(L("p_value"), value.isUndefined() ? QJsonValue() : value);
  if (ifUnmodifiedSince) p.insert(L("p_if_unmodified_since"), ifUnmodifiedSince->toIso());
  // The body is complete before this wait because key and value are references, as in
  // setDisplayName.
  co_await requireAccount();
  const auto row = rowOf(co_await rpc(L("set_user_state"), p));
  if (!row || !row->isObject()) co_return std::nullopt;
  const QJsonObject o = row->toObject();
  // A result means the write met a conflict, and it carries the value and time from the answer.
  // None covers an answer without the conflict flag as well as one without an object.
  if (!json_read::isTrue(o, QLatin1StringView("conflict"))) co_return std::nullopt;
  const QJsonValue at = o.value(L("updated_at"));
  co_return UserStateEntry{o.value(L("value")),
                           at.isString() ? ServiceTime::parse(at.toString()) : std::nullopt};
}
