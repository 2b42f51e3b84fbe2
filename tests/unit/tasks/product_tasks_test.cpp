// The product's three download tasks: which record each call leaves in the task list,
// and that each call first stops the task of its id. Jobs run against a test server that
// answers 404, so they never finish during the test; the manager's destructor stops them.
#include "tasks/product_downloads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "config/usage_record.h"
#include "http/test_http_server.h"
#include "platform/platform.h"
#include "tasks/product_manager.h"
#include "tasks/product_tasks.h"

namespace qyx {
namespace {

class ProductTasksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        base = FromAscii(server.BaseUrl());
        mgr.dataFolder = FromAscii(std::string(QYX_BINARY_DIR) + "/tests/tasks/product/");
        mgr.productId = 1234;
        mgr.downUrl = base + u"/local/setup.exe";
        mgr.mainRuntime.downloadUrlWithFramework = base + u"/rt/setup.exe";
        mgr.mainRuntime.md5 = u"  00112233445566778899AABBCCDDEEFF ";
        mgr.mainRuntime.version = u"3.2.1";
        mgr.mainProduct.id = 77;
        mgr.mainProduct.version = u"5.0.0";
        mgr.mainProduct.downUrl = base + u"/main/setup.exe";
        mgr.softBound.id = 88;
        mgr.softBound.version = u"6.1";
        mgr.softBound.downUrl = base + u"/soft/setup.exe";
    }

    int32_t TaskCount() {
        return static_cast<ns_JUP::DownloaderManager&>(mgr.tasks.manager()).GetTaskCount();
    }

    test::TestHttpServer server;
    std::u16string base;
    Platform platform;
    UsageRecord usage;
    QyxDownMgr mgr{platform, usage};
};

TEST_F(ProductTasksTest, ProductTaskTakesTheRuntimeAddressTrimmedDigestAndVersion) {
    StartProductDownload(mgr, false);
    auto t = mgr.tasks.GetTask(1234);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->url, base + u"/rt/setup.exe");
    EXPECT_EQ(t->md5, u"00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(t->version, u"3.2.1");
    EXPECT_EQ(t->folder, mgr.dataFolder);
    EXPECT_FALSE(t->isMainProduct);
    EXPECT_EQ(TaskCount(), 1);
}

TEST_F(ProductTasksTest, ForcedRetryUsesTheDescriptorAddressUnverified) {
    StartProductDownload(mgr, false);
    StartProductDownload(mgr, true);
    auto t = mgr.tasks.GetTask(1234);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->url, base + u"/local/setup.exe");
    EXPECT_EQ(t->md5, u"");
    EXPECT_EQ(TaskCount(), 1) << "the earlier task of the id was replaced";
}

TEST_F(ProductTasksTest, BoundProductsAreAddedOnlyWhenNeeded) {
    StartMainProductDownload(mgr);
    StartSoftBoundDownload(mgr);
    auto main = mgr.tasks.GetTask(77);
    auto soft = mgr.tasks.GetTask(88);
    ASSERT_TRUE(main);
    ASSERT_TRUE(soft);
    EXPECT_TRUE(main->isMainProduct);
    EXPECT_EQ(main->url, base + u"/main/setup.exe");
    EXPECT_EQ(main->version, u"5.0.0");
    EXPECT_FALSE(soft->isMainProduct);
    EXPECT_EQ(soft->url, base + u"/soft/setup.exe");
    EXPECT_EQ(soft->version, u"6.1");
    EXPECT_EQ(TaskCount(), 2);

    // No longer needed: the running task of that id is still stopped, none is added.
    mgr.mainProduct.needInstall = false;
    mgr.softBound.needInstall = false;
    StartMainProductDownload(mgr);
    StartSoftBoundDownload(mgr);
    EXPECT_EQ(TaskCount(), 0);
}

}  // namespace
}  // namespace qyx
