// Product task records: what DownTaskMgr asks of the downloader manager, and how the
// manager's callbacks turn into task states, byte counts and usage-record figures.
#include "tasks/product_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/usage_record.h"
#include "platform/platform.h"

namespace qyx {
namespace {

// DownTaskMgr is tested from both sides. Calls such as AddTask and StopTask go down to a fake
// manager that notes them, and the tests themselves play the download engine by calling the OnTask
// methods. The outcome is read from the task records, the totals and the shared UsageRecord. A
// task has to be added before its notifications count, because those for an unknown id are
// dropped.
struct AddCall {
    std::u16string url, folder, fileName;
    int32_t taskId;
    std::u16string minVersion, md5;
    int32_t restart;
};

// Records the calls DownTaskMgr makes; AddTask answers `addResult` (-2: the task id).
class FakeManager : public ns_JUP::IDownloaderManager {
  public:
    int32_t PauseTask(int32_t) override { return 1; }
    int32_t RestartTask(int32_t) override { return 1; }
    int32_t AddTask(std::u16string_view url, std::u16string_view folder,
                    std::u16string_view fileName, int32_t taskId, std::u16string_view minVersion,
                    std::u16string_view md5, int32_t restart) override {
        // The arguments are views whose text may be gone once the call returns, so each is copied
        // into a string before it is kept.
        adds.push_back({std::u16string(url), std::u16string(folder), std::u16string(fileName),
                        taskId, std::u16string(minVersion), std::u16string(md5), restart});
        // By default the task's own id is returned, which counts as started. Any other addResult
        // goes back unchanged, so a test sets -1 to play a job that could not start.
        return addResult == -2 ? taskId : addResult;
    }
    int32_t RemoveTask(int32_t taskId) override {
        removes.push_back(taskId);
        return 1;
    }
    int32_t QueryTask(int32_t, ns_JUP::TaskInfo*) override { return 0; }
    // Cancelling lands in the same list as removing, so the tests cannot tell which of the two was
    // called.
    int32_t CancelTask(int32_t id) override { return RemoveTask(id); }
    int32_t SetCallBackObject(ns_JUP::SharedCallBack*) override { return 1; }
    int32_t SetNotifyWindow(void*, uint32_t) override { return 1; }
    int32_t SetCallBack(ns_JUP::IDownloaderManagerCallBack* cb) override {
        callBack = cb;
        return 1;
    }
    int32_t ReleaseCallBackObject() override { return 1; }
    int32_t GetCurrentTempFilePath(std::u16string&) override { return 0; }

    std::vector<AddCall> adds;
    std::vector<int32_t> removes;
    ns_JUP::IDownloaderManagerCallBack* callBack = nullptr;
    int32_t addResult = -2;
};

class DownTaskMgrTest : public ::testing::Test {
  protected:
    DownTaskMgrTest() {
        auto fake = std::make_unique<FakeManager>();
        // The plain pointer is taken before ownership moves into DownTaskMgr. It stays usable only
        // as long as tasks exists.
        manager = fake.get();
        tasks =
            std::make_unique<DownTaskMgr>(std::move(fake), platform, usage,
                                          [this](std::u16string_view path, std::u16string& out) {
                                              // The path is noted before the answer is chosen, so
                                              // a test can check that the version was asked for
                                              // even when there is none. An empty fileVersion
                                              // plays a file without a version: the reader returns
                                              // false and leaves the output alone.
                                              versionAsked.emplace_back(path);
                                              if (fileVersion.empty()) return false;
                                              out = fileVersion;
                                              return true;
                                          });
    }

    static ProductTask Task(int32_t id, bool main = false) {
        ProductTask t;
        t.id = id;
        // The digit in the address is the last one of the id, so 1234 gives p4.exe. Ids that end
        // alike, such as 10, 20 and 30, share an address.
        t.url = u"http://127.0.0.1/p" + std::u16string(1, u'0' + id % 10) + u".exe";
        t.folder = u"/data/";
        t.md5 = u"0123456789ABCDEF0123456789ABCDEF";
        t.version = u"1.2.3";
        t.isMainProduct = main;
        return t;
    }

    Platform platform;
    UsageRecord usage;
    FakeManager* manager = nullptr;
    std::u16string fileVersion;
    std::vector<std::u16string> versionAsked;
    // Declared last and so destroyed first: the manager was given the usage record and a reader
    // that uses the members above, and they must outlive it.
    std::unique_ptr<DownTaskMgr> tasks;
};

TEST_F(DownTaskMgrTest, RegistersItselfAndAddsWithTheManagersArgumentOrder) {
    // Registration happens in the constructor, before any task is added, so no notification can be
    // missed.
    EXPECT_EQ(manager->callBack, tasks.get());
    tasks->AddTask(Task(1234));
    ASSERT_EQ(manager->adds.size(), 1u);
    const AddCall& call = manager->adds[0];
    EXPECT_EQ(call.url, u"http://127.0.0.1/p4.exe");
    EXPECT_EQ(call.folder, u"/data/");
    EXPECT_EQ(call.fileName, u"");
    EXPECT_EQ(call.taskId, 1234);
    EXPECT_EQ(call.minVersion, u"1.2.3");
    EXPECT_EQ(call.md5, u"0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(call.restart, 0);
    // The old job of the same id is stopped before the fresh record exists.
    EXPECT_EQ(manager->removes, std::vector<int32_t>{1234});
}

TEST_F(DownTaskMgrTest, ReAddingReplacesTheRecordWithAFreshOne) {
    tasks->AddTask(Task(5));
    // These calls give the name, size and error code values of their own, so whatever the second
    // AddTask failed to reset would show below.
    tasks->OnTaskFileName(5, u"setup.exe");
    tasks->OnTaskFileSize(5, 1000);
    tasks->OnTaskError(5, 11);
    tasks->AddTask(Task(5));
    auto t = tasks->GetTask(5);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->state, kTaskCreated);
    EXPECT_EQ(t->resultCode, 0);
    EXPECT_EQ(t->totalSize, 0);
    EXPECT_EQ(t->fileName, u"");
}

TEST_F(DownTaskMgrTest, AJobThatDidNotStartFailsTheTask) {
    manager->addResult = -1;
    tasks->AddTask(Task(9));
    int32_t state = 0, code = 0;
    ASSERT_TRUE(tasks->GetTaskState(9, state, code));
    EXPECT_EQ(state, kTaskFailed);
    // No error notification came in, so this 5 is set by DownTaskMgr itself when the manager
    // refuses the job.
    EXPECT_EQ(code, 5);
}

TEST_F(DownTaskMgrTest, StopTaskStopsOneOrEveryKnownIdAndKeepsTheRecords) {
    // The id -1 stands for all tasks.
    tasks->StopTask(-1);
    EXPECT_TRUE(manager->removes.empty()) << "no tasks: nothing to stop";

    tasks->AddTask(Task(30));
    tasks->AddTask(Task(10));
    tasks->AddTask(Task(20));
    // Each AddTask has already noted a removal of its own id, so the list is cleared to leave just
    // what StopTask does.
    manager->removes.clear();
    tasks->StopTask(20);
    EXPECT_EQ(manager->removes, std::vector<int32_t>{20});
    manager->removes.clear();
    tasks->StopTask(-1);
    // The ids come back in ascending order although they were added as 30, 10, 20.
    EXPECT_EQ(manager->removes, (std::vector<int32_t>{10, 20, 30}));
    int32_t state = 9, code = 9;
    EXPECT_TRUE(tasks->GetTaskState(30, state, code));
}

TEST_F(DownTaskMgrTest, NotificationsForUnknownIdsChangeNothing) {
    tasks->AddTask(Task(1));
    // Values other than zero are planted so that a notification that wrongly reached the usage
    // record would be seen to change them.
    usage.downspeed = 77;
    usage.packagesize = 88;
    tasks->OnTaskProgress(2, 500, 1000, 12345);
    tasks->OnTaskFileSize(2, 1000);
    tasks->OnTaskFileName(2, u"x.exe");
    tasks->OnTaskStarted(2);
    tasks->OnTaskFinished(2);
    tasks->OnTaskError(2, 3);
    EXPECT_EQ(usage.downspeed, 77);
    EXPECT_EQ(usage.packagesize, 88);
    int32_t state = 0, code = 0;
    EXPECT_FALSE(tasks->GetTaskState(2, state, code));
    EXPECT_EQ(tasks->GetTaskFileName(2), u"");
    // The -1 values must be overwritten: GetTotals writes both results even when no task has any
    // bytes yet.
    int64_t downloaded = -1, total = -1;
    tasks->GetTotals(downloaded, total);
    EXPECT_EQ(downloaded, 0);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(versionAsked.empty());
}

TEST_F(DownTaskMgrTest, LifecycleOfARecord) {
    tasks->AddTask(Task(1));
    int32_t state = 9, code = 9;
    ASSERT_TRUE(tasks->GetTaskState(1, state, code));
    EXPECT_EQ(state, kTaskCreated);

    tasks->OnTaskStarted(1);
    tasks->OnTaskFileName(1, u"setup.exe");
    // 0x100000010 is 4 GiB plus 16 bytes, so its low 32 bits are 0x10. The task record and the
    // usage record therefore hold different sizes for the same file.
    tasks->OnTaskFileSize(1, 0x100000010LL);  // above 4 GiB: the record keeps all of it
    // The total of 999 disagrees with the announced file size on purpose, to show which of the two
    // GetTotals uses.
    tasks->OnTaskProgress(1, 400, 999, 2048);
    tasks->OnTaskSegment(1, 3, 1, 400);
    ASSERT_TRUE(tasks->GetTaskState(1, state, code));
    EXPECT_EQ(state, kTaskRunning);
    EXPECT_EQ(tasks->GetTaskFileName(1), u"setup.exe");
    EXPECT_EQ(usage.packagesize, 0x10) << "the usage record takes the low 32 bits";
    EXPECT_EQ(usage.downspeed, 2048);
    int64_t downloaded = 0, total = 0;
    tasks->GetTotals(downloaded, total);
    EXPECT_EQ(downloaded, 400) << "the progress total is not used";
    EXPECT_EQ(total, 0x100000010LL);

    // Finishing lifts the downloaded count from 400 to the full 4294967312, so the totals match
    // even if the last progress call came early.
    tasks->OnTaskFinished(1);
    ASSERT_TRUE(tasks->GetTaskState(1, state, code));
    EXPECT_EQ(state, kTaskFinished);
    EXPECT_EQ(code, 0);
    tasks->GetTotals(downloaded, total);
    EXPECT_EQ(downloaded, total) << "finished means complete even after a lower progress figure";
}

TEST_F(DownTaskMgrTest, ErrorKeepsTheEnginesCode) {
    tasks->AddTask(Task(1));
    // The code is kept exactly as reported, unlike a job that never starts, which gets a code from
    // DownTaskMgr.
    tasks->OnTaskError(1, 13);
    int32_t state = 0, code = 0;
    ASSERT_TRUE(tasks->GetTaskState(1, state, code));
    EXPECT_EQ(state, kTaskFailed);
    EXPECT_EQ(code, 13);
}

TEST_F(DownTaskMgrTest, PackageSizeGoesToTheMainProductsFieldForItsTask) {
    tasks->AddTask(Task(1, /*main=*/true));
    tasks->AddTask(Task(2));
    // The task's isMainProduct flag picks the field, so the two sizes never overwrite each other,
    // whichever arrives first.
    tasks->OnTaskFileSize(1, 111);
    EXPECT_EQ(usage.mainprodpackagesize, 111);
    EXPECT_EQ(usage.packagesize, 0);
    tasks->OnTaskFileSize(2, 222);
    EXPECT_EQ(usage.packagesize, 222);
    EXPECT_EQ(usage.mainprodpackagesize, 111);
}

TEST_F(DownTaskMgrTest, FinishedSetupVersionGoesToTheUsageRecord) {
    struct Case {
        const char* what;
        bool main;
        const char16_t* version;  // what the file reports; empty: no version resource
        const char16_t* expected;
    };
    const Case cases[] = {
        {"product with a version", false, u"2.1.5.0", u"2.1.5.0"},
        {"product without a version", false, u"", u"-"},
        {"main product", true, u"9.9.9.9", u"-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A dash is what the field holds while no version is known. It is put back for each row,
        // or the version of the first row would still be there in the second.
        usage.prodcutver = u"-";
        versionAsked.clear();
        fileVersion = c.version;
        tasks->AddTask(Task(3, c.main));
        // The name has to arrive before the finish, because the file to ask is found by joining
        // folder and name: /data/ and setup.exe.
        tasks->OnTaskFileName(3, u"setup.exe");
        tasks->OnTaskFinished(3);
        EXPECT_EQ(usage.prodcutver, c.expected);
        if (c.main) {
            // For the main product the file is not even opened for its version, although the
            // reader would have had one to give.
            EXPECT_TRUE(versionAsked.empty());
        } else {
            EXPECT_EQ(versionAsked, std::vector<std::u16string>{u"/data/setup.exe"});
        }
    }
}

// Callbacks arrive on the engine's threads while the window polls.
TEST_F(DownTaskMgrTest, ConcurrentNotificationsAndPolls) {
    tasks->AddTask(Task(1));
    tasks->AddTask(Task(2));
    std::thread engine([this] {
        for (int i = 1; i <= 2000; ++i) {
            // Odd rounds go to task 2 and even ones to task 1, so both records change while the
            // other thread adds them up.
            tasks->OnTaskFileSize(1 + i % 2, 4000);
            tasks->OnTaskProgress(1 + i % 2, i, 4000, i);
        }
        tasks->OnTaskFinished(1);
        tasks->OnTaskFinished(2);
    });
    int64_t downloaded = 0, total = 0;
    for (int i = 0; i < 2000; ++i) {
        tasks->GetTotals(downloaded, total);
        // Two files of 4000 bytes can never sum to more than 8000, whatever moment the poll
        // catches. No lower bound or order is checked, since that depends on timing.
        EXPECT_LE(downloaded, 8000);
    }
    // The exact totals hold only after both finishes, so the thread is joined before the last
    // reading.
    engine.join();
    tasks->GetTotals(downloaded, total);
    EXPECT_EQ(downloaded, 8000);
    EXPECT_EQ(total, 8000);
}

}  // namespace
}  // namespace qyx
