// A process whose HTTP module cannot be found: built without it and run where no copy sits.
#include "catalogue_fixture.h"
#include "support/catalogue_access.h"

TEST(TransportMissing, EveryCallFailsWithACatalogueErrorThatNamesTheModule) {
  ensureApp();
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:9"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto error =
        expectThrow<TransportUnavailableError>(QuavenDb::rpc(QStringLiteral("probe"), {}));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().contains(QLatin1String("libquaven_http.so"))) << error->what();
    EXPECT_FALSE(QuavenDb::isOffline(*error));
  }
  EXPECT_EQ(runTask(QuavenDb::remoteSize(QStringLiteral("http://127.0.0.1:9/a.zip"))), -1);
}
