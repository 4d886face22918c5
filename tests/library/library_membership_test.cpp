// The library buttons' state reads: gathered per turn of the event loop, equal probes once.
#include "blocks/library_membership.h"

#include <QCoro/QCoroTask>
#include <QPromise>
#include <gtest/gtest.h>

namespace {

// Answers membership reads from memory: every batch handed to the reader is logged in calls, then
// answered from inLibrary or failed, so a test can check both the answers and how the requests
// were grouped. The lambda from reader() holds this, so the fake must outlive the
// LibraryMembership built on it.
struct FakeReader {
  QList<QList<LibraryProbe>> calls;
  QSet<QString> inLibrary;  // ref ids
  bool fail = false;

  LibraryMembership::BatchReader reader() {
    return [this](QList<LibraryProbe> probes) {
      calls.append(probes);
      QPromise<QHash<LibraryProbe, bool>> p;
      p.start();
      if (fail) {
        p.setException(std::make_exception_ptr(std::runtime_error("locked")));
      } else {
        QHash<LibraryProbe, bool> out;
        for (const auto& probe : probes) out.insert(probe, inLibrary.contains(probe.refId));
        p.addResult(out);
      }
      p.finish();
      return p.future();
    };
  }
};

LibraryProbe track(const QString& ref) { return {QStringLiteral("track"), ref, {}, {}}; }

// An exception must not escape into waitFor's event loop: none for a failed read.
QCoro::Task<std::optional<bool>> ask(LibraryMembership& m, LibraryProbe p) {
  try {
    auto asking = m.isInLibrary(p);
    co_return co_await asking;
  } catch (const std::exception&) {
    // Keeps a failed read apart from false, which means the read worked and the item is absent.
    co_return std::nullopt;
  }
}

TEST(LibraryMembershipTest, OneReadPerTurnWithEqualProbesOnce) {
  FakeReader fake;
  fake.inLibrary = {"a", "c"};
  LibraryMembership m(fake.reader());
  const QStringList refs = {"a", "b", "a", "c", "b"};
  std::vector<QCoro::Task<bool>> asks;
  // All five requests start before the first waitFor runs the event loop; waiting inside this loop
  // would spread them over several turns.
  for (const QString& r : refs) asks.push_back(m.isInLibrary(track(r)));
  QList<bool> answers;
  for (auto& a : asks) answers.append(QCoro::waitFor(std::move(a)));
  EXPECT_EQ(answers, (QList<bool>{true, false, true, true, false}));
  ASSERT_EQ(fake.calls.size(), 1);
  // Five requests name three distinct refs, a, b and c, yet each request still gets its own
  // answer, in order.
  EXPECT_EQ(fake.calls[0].size(), 3);

  // A later turn (the next change notification) reads again.
  fake.inLibrary = {"b"};
  // The first read found b absent, so a remembered answer would fail here.
  EXPECT_TRUE(QCoro::waitFor(m.isInLibrary(track("b"))));
  EXPECT_EQ(fake.calls.size(), 2);
}

TEST(LibraryMembershipTest, ProbesOfDifferentKindsStayApart) {
  FakeReader fake;
  LibraryMembership m(fake.reader());
  // The first two probes differ only in the id passed, the third in type and name; merging any two
  // would shrink the batch below 3.
  auto a = m.isInLibrary(LibraryMembership::probeFor("album", "X", "X", QString("id1")));
  auto b = m.isInLibrary(LibraryMembership::probeFor("album", "X", "X", std::nullopt));
  auto c = m.isInLibrary(LibraryMembership::probeFor("artist", "X", "Name", std::nullopt));
  QCoro::waitFor(std::move(a));
  QCoro::waitFor(std::move(b));
  QCoro::waitFor(std::move(c));
  ASSERT_EQ(fake.calls.size(), 1);
  EXPECT_EQ(fake.calls[0].size(), 3);
}

TEST(LibraryMembershipTest, AFailedReadFailsItsRequestsAndTheNextTurnReadsAgain) {
  FakeReader fake;
  fake.fail = true;
  LibraryMembership m(fake.reader());
  EXPECT_EQ(QCoro::waitFor(ask(m, track("a"))), std::nullopt);
  fake.fail = false;
  fake.inLibrary = {"a"};
  // Same object and same probe as the failed request: the failure must not be kept as its answer.
  EXPECT_TRUE(QCoro::waitFor(m.isInLibrary(track("a"))));
  EXPECT_EQ(fake.calls.size(), 2);
}

}  // namespace
