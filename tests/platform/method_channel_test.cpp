/*
 * Exercises method calls between the two ends of a named channel, host and app, which find each
 * other through a shared registry. A call made on one end goes to the handler set on the other,
 * and its result comes back through a callback or a future. Delivery needs a running event loop on
 * the calling thread, so the tests either go through a helper that runs a loop until the answer
 * comes or process events themselves. The later tests cover faulty handlers, handler lifetime and
 * the strict reading of arguments.
 */
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <stdexcept>

namespace {

// Calls on `from` and runs the event loop until the answer (or 2 s).
std::optional<MethodCallResult> call(MethodChannel& from, const QString& method,
                                     const QVariant& args = {}) {
  std::optional<MethodCallResult> answer;
  QEventLoop loop;
  from.invokeMethod(method, args, [&](const MethodCallResult& r) {
    answer = r;
    loop.quit();
  });
  // The loop is the timer's context object, so an early answer that ends this function also drops
  // the pending timeout. An empty optional returned from here therefore means that no answer came
  // in time.
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  // Calling quit() on a loop that is not running has no effect. Without this check, an answer that
  // had already arrived would still cost the full two seconds.
  if (!answer) loop.exec();
  return answer;
}

class MethodChannelTest : public ::testing::Test {
protected:
  // Declared before the channels that take its address, so it is built first and destroyed last.
  MethodChannelRegistry registry;
  MethodChannel host{QStringLiteral("quaven/test"), ChannelEnd::Host, &registry};
  MethodChannel appEnd{QStringLiteral("quaven/test"), ChannelEnd::App, &registry};
};

TEST_F(MethodChannelTest, AnswersEachResultKind) {
  host.setMethodCallHandler(
      [](const QString& method, const QVariant& args, const MethodResult& result) {
        if (method == QLatin1String("echo")) return result.success(args);
        if (method == QLatin1String("none")) return result.success();
        if (method == QLatin1String("fail"))
          return result.error(QStringLiteral("E1"), QStringLiteral("broken"), QVariant(42));
        result.notImplemented();
      });

  auto echo = call(appEnd, QStringLiteral("echo"), QVariantMap{{QStringLiteral("a"), 1}});
  // The optional is tested first, so a timeout fails the assertion instead of dereferencing an
  // empty optional.
  ASSERT_TRUE(echo && echo->isSuccess());
  EXPECT_EQ(echo->value().toMap().value(QStringLiteral("a")).toInt(), 1);

  auto none = call(appEnd, QStringLiteral("none"));
  ASSERT_TRUE(none && none->isSuccess());
  // Success without a value arrives as an invalid QVariant, which is distinct from an error or an
  // unimplemented method.
  EXPECT_FALSE(none->value().isValid());

  auto fail = call(appEnd, QStringLiteral("fail"));
  ASSERT_TRUE(fail && fail->isError());
  EXPECT_EQ(fail->errorCode(), QStringLiteral("E1"));
  EXPECT_EQ(fail->errorMessage(), QStringLiteral("broken"));
  EXPECT_EQ(fail->errorDetails().toInt(), 42);

  auto other = call(appEnd, QStringLiteral("other"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->isNotImplemented());
}

TEST_F(MethodChannelTest, CallsReachOnlyTheOtherEnd) {
  int hostCalls = 0;
  host.setMethodCallHandler([&](const QString&, const QVariant&, const MethodResult& r) {
    ++hostCalls;
    r.success(QStringLiteral("host"));
  });
  // No handler on the app end: a call from the host is not implemented,
  // and never loops back to the host's own handler.
  auto fromHost = call(host, QStringLiteral("ping"));
  ASSERT_TRUE(fromHost);
  EXPECT_TRUE(fromHost->isNotImplemented());
  EXPECT_EQ(hostCalls, 0);

  // The same method name sent the other way does reach the handler, so the count goes from 0 to 1.
  auto fromApp = call(appEnd, QStringLiteral("ping"));
  ASSERT_TRUE(fromApp && fromApp->isSuccess());
  EXPECT_EQ(fromApp->value().toString(), QStringLiteral("host"));
  EXPECT_EQ(hostCalls, 1);
}

TEST_F(MethodChannelTest, DeliveryIsNeverInsideTheCall) {
  bool handled = false;
  host.setMethodCallHandler([&](const QString&, const QVariant&, const MethodResult& r) {
    handled = true;
    r.success();
  });
  bool answered = false;
  appEnd.invokeMethod(QStringLiteral("x"), {}, [&](const MethodCallResult&) { answered = true; });
  // No events have been processed since the call, so neither callback may have run yet. Callers
  // can rely on finishing their own statements first.
  EXPECT_FALSE(handled);
  EXPECT_FALSE(answered);
  QElapsedTimer t;
  t.start();
  while (!answered && t.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(answered);
}

TEST_F(MethodChannelTest, FaultyHandlersStillAnswerOnce) {
  std::optional<MethodResult> kept;
  host.setMethodCallHandler([&](const QString& method, const QVariant&, const MethodResult& r) {
    // The exception must not escape into the event loop: the caller gets an error with the code
    // "exception" and the text of what() as its message.
    if (method == QLatin1String("throw")) throw std::runtime_error("boom");
    if (method == QLatin1String("twice")) {
      r.success(1);
      r.success(2);
      return;
    }
    if (method == QLatin1String("later")) {
      kept = r;
      return;
    }
    // "drop": returns without answering and keeps nothing.
  });

  auto thrown = call(appEnd, QStringLiteral("throw"));
  ASSERT_TRUE(thrown && thrown->isError());
  EXPECT_EQ(thrown->errorCode(), QStringLiteral("exception"));
  EXPECT_EQ(thrown->errorMessage(), QStringLiteral("boom"));

  int answers = 0;
  QVariant first;
  // Counts answers itself, because the helper stops at the first one and could not show a second.
  // Of success(1) and success(2), only the first counts: one answer, with value 1.
  appEnd.invokeMethod(QStringLiteral("twice"), {}, [&](const MethodCallResult& r) {
    ++answers;
    first = r.value();
  });
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(first.toInt(), 1);

  // Nothing holds the result once the handler returns, so the caller gets a "no_reply" error
  // instead of waiting for ever.
  auto dropped = call(appEnd, QStringLiteral("drop"));
  ASSERT_TRUE(dropped && dropped->isError());
  EXPECT_EQ(dropped->errorCode(), QStringLiteral("no_reply"));

  // A kept result answers whenever the handler is ready.
  std::optional<MethodCallResult> late;
  appEnd.invokeMethod(QStringLiteral("later"), {}, [&](const MethodCallResult& r) { late = r; });
  for (int i = 0; i < 5 && !kept; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(late);
  // Answering a kept result runs the caller's callback inside this call: no events are processed
  // before the next check.
  kept->success(QStringLiteral("done"));
  ASSERT_TRUE(late && late->isSuccess());
  EXPECT_EQ(late->value().toString(), QStringLiteral("done"));
}

TEST_F(MethodChannelTest, HandlerLivesAsLongAsItsChannel) {
  auto first =
      std::make_unique<MethodChannel>(QStringLiteral("quaven/life"), ChannelEnd::Host, &registry);
  MethodChannel caller(QStringLiteral("quaven/life"), ChannelEnd::App, &registry);
  first->setMethodCallHandler(
      [](const QString&, const QVariant&, const MethodResult& r) { r.success(1); });
  {
    // A newer handler on the same end wins; dropping it removes only its own.
    MethodChannel second(QStringLiteral("quaven/life"), ChannelEnd::Host, &registry);
    second.setMethodCallHandler(
        [](const QString&, const QVariant&, const MethodResult& r) { r.success(2); });
    EXPECT_EQ(call(caller, QStringLiteral("x"))->value().toInt(), 2);
    // The older channel goes after its handler was replaced; this must leave the newer handler
    // registered, so the answer is still 2.
    first.reset();
    EXPECT_EQ(call(caller, QStringLiteral("x"))->value().toInt(), 2);
  }
  // The first handler does not come back when the second goes, so this end is left with none.
  EXPECT_FALSE(registry.hasHandler(QStringLiteral("quaven/life"), ChannelEnd::Host));
  EXPECT_TRUE(call(caller, QStringLiteral("x"))->isNotImplemented());
}

TEST_F(MethodChannelTest, FutureCarriesTheAnswer) {
  host.setMethodCallHandler(
      [](const QString&, const QVariant&, const MethodResult& r) { r.success(7); });
  QFuture<MethodCallResult> future = appEnd.invoke(QStringLiteral("x"));
  QElapsedTimer t;
  t.start();
  while (!future.isFinished() && t.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Checked before result(), which would block the very thread that has to deliver the answer.
  ASSERT_TRUE(future.isFinished());
  EXPECT_EQ(future.result().value().toInt(), 7);
}

TEST(ChannelArguments, AcceptOnlyExactTypes) {
  EXPECT_FALSE(channelArgumentMap(QVariant()));
  EXPECT_FALSE(channelArgumentMap(QVariantList{1}));
  EXPECT_FALSE(channelArgumentMap(QStringLiteral("map")));
  EXPECT_TRUE(channelArgumentMap(QVariantHash{{QStringLiteral("k"), 1}}));

  // QVariant itself would turn 1 and "true" into a bool, and 1 into the string "1". The readers
  // give an empty optional for these, just as for a missing key.
  const QVariantMap map{{QStringLiteral("b"), true},
                        {QStringLiteral("n"), 1},
                        {QStringLiteral("s"), QStringLiteral("t")},
                        {QStringLiteral("bs"), QStringLiteral("true")}};
  // Compared with a filled optional, because an optional holding false would also pass a plain
  // truth check.
  EXPECT_EQ(channelBool(map, QStringLiteral("b")), std::optional<bool>(true));
  EXPECT_FALSE(channelBool(map, QStringLiteral("n")));
  EXPECT_FALSE(channelBool(map, QStringLiteral("bs")));
  EXPECT_FALSE(channelBool(map, QStringLiteral("missing")));
  EXPECT_EQ(channelString(map, QStringLiteral("s")), std::optional<QString>(QStringLiteral("t")));
  EXPECT_FALSE(channelString(map, QStringLiteral("n")));
}

}  // namespace

// The application object lives on main's stack: a static one dies after Qt's own statics.
QUAVEN_TEST_MAIN(int argc, char** argv) {
  // Must exist before the tests run, since their event loops and timers depend on it.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
