// The downloader manager: how engine events reach each kind of delivery target, who
// frees the records, the task list's refusals and replacements, and queries, with real
// download jobs against the in-process test server where a job is needed.
#include "download/job_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_event.h"
#include "download/md5.h"
#include "http/test_http_server.h"
#include "support/native_platform.h"
#include "support/wait.h"

namespace {

// The transfers the jobs of these tests begin.
qyx::TransferCountTable transfers;

using qyx::DownloadEvent;
using qyx::ProgressRecord;
namespace fs = std::filesystem;
#ifdef _WIN32
// Folder() appends this, so the manager is handed folder paths that end in the platform's own
// separator.
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

using qyx::test::PollUntil;

// The event is on the heap because Notify takes it over, so a test must not touch or free it
// afterwards. Segment -1 is used for events about the whole task, and the default task 4 is the id
// in the expected lines.
DownloadEvent* MakeEvent(int32_t type, intptr_t value, int32_t segment = -1, int32_t task = 4) {
    return new DownloadEvent{segment, task, type, value};
}

// The text needs its own heap copy, terminator included (n + 1 units), since it is freed together
// with the event. A pointer to the literal would break that.
DownloadEvent* NameEvent(const char16_t* name) {
    const size_t n = std::char_traits<char16_t>::length(name);
    auto* text = new char16_t[n + 1];
    std::copy_n(name, n + 1, text);
    return MakeEvent(qyx::EventFileName, reinterpret_cast<intptr_t>(text));
}

// The size travels in a record of its own because an intptr_t on a 32-bit build could not hold a
// 64-bit size.
DownloadEvent* SizeEvent(int64_t size) {
    return MakeEvent(qyx::EventFileSize, reinterpret_cast<intptr_t>(new qyx::SizeRecord{size}));
}

// The record takes the total before the downloaded count, the reverse of the parameters here.
// Swapping them would turn the expected 300/900 into 900/300.
DownloadEvent* ProgressEvent(int64_t downloaded, int64_t total, uint32_t speed) {
    auto* rec = new ProgressRecord{4, total, downloaded, speed};
    return MakeEvent(qyx::EventProgress, reinterpret_cast<intptr_t>(rec));
}

// Each callback appends one line, so a table can name what each event must become.
class LineCallBack : public ns_JUP::IDownloaderManagerCallBack {
  public:
    void OnTaskFileName(int32_t id, const char16_t* name) override {
        Add("name " + std::to_string(id) + " " + qyx::ToAscii(name));
    }
    void OnTaskFileSize(int32_t id, int64_t size) override {
        Add("size " + std::to_string(id) + " " + std::to_string(size));
    }
    void OnTaskProgress(int32_t id, int64_t d, int64_t t, int32_t bps) override {
        Add("progress " + std::to_string(id) + " " + std::to_string(d) + "/" + std::to_string(t) +
            " " + std::to_string(bps));
    }
    void OnTaskFinished(int32_t id) override { Add("finished " + std::to_string(id)); }
    void OnTaskError(int32_t id, int32_t code) override {
        Add("error " + std::to_string(id) + " " + std::to_string(code));
    }
    void OnTaskSegment(int32_t id, int32_t seg, int32_t kind, int64_t v) override {
        Add("segment " + std::to_string(id) + " " + std::to_string(seg) + " " +
            std::to_string(kind) + " " + std::to_string(v));
    }
    void OnTaskStarted(int32_t id) override { Add("started " + std::to_string(id)); }

    // The lock is needed because a running job appends lines while the test thread polls them
    // through the readers below.
    void Add(std::string line) {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(std::move(line));
    }
    // Returns a copy, so the caller can compare it after the lock is gone and while more lines
    // arrive.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(m);
        return lines;
    }
    bool Has(const std::string& line) {
        std::lock_guard<std::mutex> g(m);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test that does not scan the rest of the line.
    bool HasPrefix(const std::string& prefix) {
        std::lock_guard<std::mutex> g(m);
        for (const auto& l : lines) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    std::mutex m;
    std::vector<std::string> lines;
};

class LineObject : public ns_JUP::SharedCallBack {
  public:
    int32_t QueryInterface(const void*, void**) override { return -1; }
    uint32_t AddRef() override { return ++refs; }
    // Release only counts down and deletes nothing, because the tests keep these objects on the
    // stack. The count starts at 1 for the test's own reference, so a value of 2 means one manager
    // holds the object.
    uint32_t Release() override { return --refs; }
    void OnFileName(int32_t id, const char16_t* n) override {
        lines.push_back("name " + std::to_string(id) + " " + qyx::ToAscii(n));
    }
    void OnFileSize(int32_t id, uint32_t s) override {
        lines.push_back("size " + std::to_string(id) + " " + std::to_string(s));
    }
    void OnProgress(int32_t id, int64_t d, int64_t t, uint32_t bps) override {
        lines.push_back("progress " + std::to_string(id) + " " + std::to_string(d) + "/" +
                        std::to_string(t) + " " + std::to_string(bps));
    }
    void OnFinished(int32_t id) override { lines.push_back("finished " + std::to_string(id)); }
    void OnFailed(int32_t id, int32_t c) override {
        lines.push_back("error " + std::to_string(id) + " " + std::to_string(c));
    }
    void OnStarted(int32_t id) override { lines.push_back("started " + std::to_string(id)); }

    uint32_t refs = 1;
    // There is no lock here, unlike in LineCallBack: the tests send events to this object only
    // through direct Notify calls and read the lines after the call returns.
    std::vector<std::string> lines;
};

struct EventCase {
    const char* what;
    // A factory and not a ready event, because every Notify uses up its event. The test below
    // calls it three times per case, once for each kind of target.
    std::function<DownloadEvent*()> make;
    const char* callBack;  // line expected from the direct callback
    const char* object;    // line expected from the callback object; "" for none
};

const std::vector<EventCase>& EventCases() {
    // A size of 0xFFFFFFF0 must come out as 4294967280 and not as -16. For 4.5 GiB, 9 << 29 is
    // 4831838208; less 4294967296 that leaves the 536870912 the object sees. A finish value of 0
    // means success, and 11 is passed on as an error code. In a segment line the numbers are task,
    // segment, kind and value, where kind is 0 for length, 1 for done and 2 for buffered.
    static const std::vector<EventCase> cases = {
        {"file name", [] { return NameEvent(u"setup.exe"); }, "name 4 setup.exe",
         "name 4 setup.exe"},
        {"file size widened unsigned", [] { return SizeEvent(0xFFFFFFF0u); }, "size 4 4294967280",
         "size 4 4294967280"},
        // Above 4 GiB the task list gets it all; the object's 32-bit interface the low bits.
        {"file size of 4.5 GiB", [] { return SizeEvent(int64_t{9} << 29); }, "size 4 4831838208",
         "size 4 536870912"},
        {"progress", [] { return ProgressEvent(300, 900, 77); }, "progress 4 300/900 77",
         "progress 4 300/900 77"},
        {"finished with 0", [] { return MakeEvent(qyx::EventFinished, 0); }, "finished 4",
         "finished 4"},
        {"finished with 11", [] { return MakeEvent(qyx::EventFinished, 11); }, "error 4 11",
         "error 4 11"},
        {"segment length", [] { return MakeEvent(qyx::EventSegmentLength, 5000, 2); },
         "segment 4 2 0 5000", ""},
        {"segment done", [] { return MakeEvent(qyx::EventSegmentDone, 64768, 3); },
         "segment 4 3 1 64768", ""},
        {"segment buffered", [] { return MakeEvent(qyx::EventSegmentBuffered, 8096, 7); },
         "segment 4 7 2 8096", ""},
        {"started", [] { return MakeEvent(qyx::EventStarted, 0); }, "started 4", "started 4"},
    };
    return cases;
}

// The records are freed by the manager in every mode: ASan reports a leak or a double
// free here if not.
TEST(DownloaderManagerEvents, EachEventBecomesOneCallback) {
    for (const EventCase& c : EventCases()) {
        SCOPED_TRACE(c.what);
        // Each case gets a new manager and callback, so the line counts below start from zero and
        // no target is left over from the case before.
        ns_JUP::DownloaderManager manager{qyx::NativePlatform(), transfers};
        LineCallBack cb;
        manager.SetCallBack(&cb);
        manager.Notify(c.make(), 0);
        // Comparing the whole list also catches an event that is delivered twice or leads to an
        // extra line.
        EXPECT_EQ(cb.Lines(), std::vector<std::string>{c.callBack});

        LineObject object;
        manager.SetCallBackObject(&object);
        // One reference is the test's and one the manager's. The manager must take its own, since
        // it keeps the object beyond this call.
        EXPECT_EQ(object.refs, 2u);
        manager.Notify(c.make(), 0);
        const std::vector<std::string> expected =
            *c.object ? std::vector<std::string>{c.object} : std::vector<std::string>{};
        EXPECT_EQ(object.lines, expected);
        // The one line is from the first Notify. A second would mean that the callback still
        // receives events after the object took its place.
        EXPECT_EQ(cb.Lines().size(), 1u) << "setting the object clears the callback";
        manager.ReleaseCallBackObject();
        EXPECT_EQ(object.refs, 1u);

        manager.Notify(c.make(), 0);  // no target: freed quietly
    }
}

TEST(DownloaderManagerEvents, TargetsReplaceEachOther) {
    LineObject object;  // outlives the manager, which releases it last
    LineCallBack cb;
    ns_JUP::DownloaderManager manager{qyx::NativePlatform(), transfers};
    manager.SetCallBackObject(&object);
    manager.SetCallBack(&cb);
    EXPECT_EQ(object.refs, 1u) << "the callback releases the object";
    manager.Notify(MakeEvent(qyx::EventStarted, 0), 0);
    EXPECT_TRUE(object.lines.empty());
    EXPECT_EQ(cb.Lines().size(), 1u);

    // The object now replaces the callback, which brings the count back to 2. A second manager
    // adds its own reference, making 3, and gives back just that one when its scope ends.
    manager.SetCallBackObject(&object);
    {
        ns_JUP::DownloaderManager other{qyx::NativePlatform(), transfers};
        other.SetCallBackObject(&object);
        EXPECT_EQ(object.refs, 3u);
    }
    EXPECT_EQ(object.refs, 2u) << "destroying a manager releases its object";
}

TEST(DownloaderManagerEvents, WindowModePostsTheRecordOrFreesItWhenPostingFails) {
    LineObject object;
    std::vector<DownloadEvent*> posted;
    bool accept = true;
    // The last argument takes the place of the system's message posting, so the test can see what
    // would be sent and can refuse it. It captures by reference, which lets the later change of
    // accept take effect.
    ns_JUP::DownloaderManager manager(
        qyx::NativePlatform(), transfers, {},
        [&](void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            EXPECT_EQ(window, reinterpret_cast<void*>(0x1234));
            EXPECT_EQ(message, 0x8001u);
            EXPECT_EQ(wParam, 0u);
            // The event pointer travels in lParam. Returning true passes ownership to the
            // receiver; on false nothing was stored here, so the manager still has to free it.
            if (accept) posted.push_back(reinterpret_cast<DownloadEvent*>(lParam));
            return accept;
        });
    manager.SetCallBackObject(&object);
    manager.SetNotifyWindow(reinterpret_cast<void*>(0x1234), 0x8001);
    // Choosing a window drops the object as a target and gives back its reference, so only the
    // test's own is left.
    EXPECT_EQ(object.refs, 1u);

    manager.Notify(NameEvent(u"a.exe"), 0);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]->type, qyx::EventFileName);
    ns_JUP::FreeDownloadEvent(posted[0]);  // the receiver owns it

    accept = false;
    manager.Notify(ProgressEvent(1, 2, 3), 0);  // refused: the manager frees it
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_TRUE(object.lines.empty());
}

TEST(DownloaderManagerTasks, RefusalsAndUnknownIds) {
    // This manager is built without a source for a temporary folder, so a task that names no
    // folder has nowhere to go.
    ns_JUP::DownloaderManager noTemp{qyx::NativePlatform(), transfers};
    EXPECT_EQ(noTemp.AddTask(u"", u"/tmp/", u"", 1, u"", u"", 0), -1);
    EXPECT_EQ(noTemp.AddTask(u"http://127.0.0.1:1/a", u"", u"", 1, u"", u"", 0), -1)
        << "no folder and no temporary folder";
    // A refused task must leave no entry behind in the list.
    EXPECT_EQ(noTemp.GetTaskCount(), 0);

    // The fixed part has 17 characters, so this URL is 2117 long. It and the 1100-character file
    // name below are each refused for their length, before a task is made.
    const std::u16string longUrl = u"http://127.0.0.1/" + std::u16string(2100, u'a');
    EXPECT_EQ(noTemp.AddTask(longUrl, u"/tmp/", u"", 1, u"", u"", 0), -1);
    EXPECT_EQ(
        noTemp.AddTask(u"http://127.0.0.1/a", u"/tmp/", std::u16string(1100, u'n'), 1, u"", u"", 0),
        -1);

    // An unknown id is no error for pausing, removing or cancelling, which answer 1. Restarting
    // and querying need a real task and answer 0.
    EXPECT_EQ(noTemp.PauseTask(99), 1);
    EXPECT_EQ(noTemp.RemoveTask(99), 1);
    EXPECT_EQ(noTemp.CancelTask(99), 1);
    EXPECT_EQ(noTemp.RestartTask(99), 0);
    ns_JUP::TaskInfo info;
    EXPECT_EQ(noTemp.QueryTask(99, &info), 0);
    EXPECT_EQ(noTemp.RemoveAllTasks(), 0);
    // The preset text shows that a failed call leaves the caller's string as it was.
    std::u16string path = u"unchanged";
    EXPECT_EQ(noTemp.GetCurrentTempFilePath(path), 0);
    EXPECT_EQ(path, u"unchanged");
}

class DownloaderManagerServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // The folder carries the test's name, so tests that run side by side do not share files.
        // It is emptied first because TearDown leaves it in place after a failure.
        dir = fs::path(QYX_BINARY_DIR) / "tests" / "tasks" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "temp");
        body.resize(300000);
        // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern, so byte 251
        // is 222 instead of 221, and a block written at the wrong offset shows up when the files
        // are compared.
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
    }
    void TearDown() override {
        // Managers are locals of the test body, so they are already destroyed when the server
        // stops and the folder is deleted.
        server.Stop();
        if (!HasFailure()) fs::remove_all(dir);
    }
    std::u16string Url(const std::string& path) const {
        return qyx::FromAscii(server.BaseUrl() + path);
    }
    std::u16string Folder(const char* sub) const {
        return qyx::FromAscii((dir / sub).string() + kSeparator);
    }
    static std::string ReadFile(const fs::path& p) {
        // Binary mode keeps Windows from translating line ends, which would make the bytes differ
        // from the served body.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    qyx::test::TestHttpServer server;
    fs::path dir;
    std::string body;
};

TEST_F(DownloaderManagerServer, AddTaskWithoutFolderUsesTheTemporaryFolder) {
    server.Serve("/file.bin", qyx::test::ServedFile{body});
    const std::u16string temp = Folder("temp");
    ns_JUP::DownloaderManager manager(qyx::NativePlatform(), transfers, [&] { return temp; });
    LineCallBack cb;
    manager.SetCallBack(&cb);
    ASSERT_EQ(manager.AddTask(Url("/file.bin"), u"", u"", 4, u"", qyx::MD5::Of(body), 0), 4);
    // Waiting for either outcome lets a failed download end the wait at once. The check after it
    // then tells success from error.
    ASSERT_TRUE(
        PollUntil([&] { return cb.HasPrefix("finished") || cb.HasPrefix("error"); }, 30000));
    EXPECT_TRUE(cb.Has("finished 4"));
    EXPECT_TRUE(cb.Has("name 4 file.bin"));
    EXPECT_TRUE(cb.Has("started 4"));
    ASSERT_TRUE(fs::exists(dir / "temp" / "file.bin"));
    EXPECT_EQ(ReadFile(dir / "temp" / "file.bin"), body);

    ns_JUP::TaskInfo info;
    ASSERT_EQ(manager.QueryTask(4, &info), 1);
    EXPECT_EQ(info.taskId, 4);
    EXPECT_EQ(info.total, static_cast<int64_t>(body.size()));
    EXPECT_EQ(info.downloaded, static_cast<int64_t>(body.size()));
    EXPECT_EQ(std::u16string(info.folder), temp);
    EXPECT_EQ(std::u16string(info.url), Url("/file.bin"));
    std::u16string path;
    // The path of the working file can still be asked for after the task has finished, when the
    // result already has its final name.
    ASSERT_EQ(manager.GetCurrentTempFilePath(path), 1);
    EXPECT_TRUE(path.ends_with(u"file.bin.~P2S")) << qyx::ToAscii(path);
}

TEST_F(DownloaderManagerServer, QueryBeforeTheSizeIsKnownReportsUnknown) {
    qyx::test::ServedFile slow{body};
    slow.delayMs = 60000;  // the probe waits; Stop cuts it short
    server.Serve("/slow.bin", slow);
    ns_JUP::DownloaderManager manager{qyx::NativePlatform(), transfers};
    ASSERT_EQ(manager.AddTask(Url("/slow.bin"), Folder("out"), u"", 8, u"", u"", 0), 8);
    // Once the server has the request, the probe is under way but unanswered, so the query below
    // falls into the time when the size is unknown.
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    ns_JUP::TaskInfo info;
    // A preset value that no transfer would give by chance shows whether QueryTask writes the
    // field.
    info.speed = 1234;
    ASSERT_EQ(manager.QueryTask(8, &info), 1);
    EXPECT_EQ(info.taskId, 8);
    EXPECT_EQ(info.total, -1);
    EXPECT_EQ(info.downloaded, -1);
    EXPECT_EQ(info.speed, 1234) << "speed is left alone while the size is unknown";
    // The manager is destroyed at the end of this scope, before TearDown stops the server, so the
    // held answer is let go here first.
    server.ReleaseStalls();
}

TEST_F(DownloaderManagerServer, ReAddingAnIdReplacesItsTask) {
    qyx::test::ServedFile stalled{body};
    // Stopping after 1000 of 300000 bytes makes sure the first task is still unfinished when its
    // id is used again.
    stalled.stallAfter = 1000;
    server.Serve("/stall.bin", stalled);
    server.Serve("/file.bin", qyx::test::ServedFile{body});

    ns_JUP::DownloaderManager manager{qyx::NativePlatform(), transfers};
    LineCallBack cb;
    manager.SetCallBack(&cb);
    ASSERT_EQ(manager.AddTask(Url("/stall.bin"), Folder("out"), u"", 6, u"", u"", 0), 6);
    ASSERT_TRUE(server.WaitForStall(10000));
    ASSERT_EQ(manager.AddTask(Url("/file.bin"), Folder("out"), u"", 6, u"", u"", 0), 6);
    EXPECT_EQ(manager.GetTaskCount(), 1);
    // The first task is stalled and cannot finish, so this line can only come from its
    // replacement.
    ASSERT_TRUE(PollUntil([&] { return cb.Has("finished 6"); }, 30000));
    EXPECT_EQ(ReadFile(dir / "out" / "file.bin"), body);
    EXPECT_FALSE(fs::exists(dir / "out" / "stall.bin"));
    EXPECT_EQ(manager.RemoveAllTasks(), 1);
    EXPECT_EQ(manager.GetTaskCount(), 0);
}

TEST_F(DownloaderManagerServer, RemovalsMoveTheCurrentTaskToItsNeighbour) {
    for (const char* p : {"/a.bin", "/b.bin", "/c.bin", "/d.bin", "/e.bin"}) {
        qyx::test::ServedFile f{body};
        // Stalled transfers keep every task unfinished, so the list changes only through the calls
        // made here.
        f.stallAfter = 1000;
        server.Serve(p, f);
    }
    ns_JUP::DownloaderManager manager{qyx::NativePlatform(), transfers};
    // The temporary path is known once the job has probed the server.
    auto current = [&] {
        std::u16string path;
        manager.GetCurrentTempFilePath(path);
        // While no path is known the string stays empty. find_last_of then returns npos, adding 1
        // wraps it to 0, and substr(0) gives an empty name that matches no expected one.
        return qyx::ToAscii(path.substr(path.find_last_of(u"/\\") + 1));
    };
    auto add = [&](const char* name, int32_t id) {
        const std::string temp = std::string(name) + ".bin.~P2S";
        // The poll starts only if the add returned its id. It waits until the new task's own path
        // is reported, so the later checks do not read the list before the probe is done.
        return manager.AddTask(Url(std::string("/") + name + ".bin"), Folder("out"), u"", id, u"",
                               u"", 0) == id &&
               PollUntil([&] { return current() == temp; }, 10000);
    };
    ASSERT_TRUE(add("a", 1));
    ASSERT_TRUE(add("b", 2));
    ASSERT_TRUE(add("c", 3));
    ASSERT_TRUE(add("d", 4)) << "a new task becomes current";
    // The list is 1, 2, 3, 4 with 4 current. Removing 2 still moves the current task, to 3,
    // although 2 was not the current one.
    manager.RemoveTask(2);
    EXPECT_EQ(current(), "c.bin.~P2S") << "the follower of the removed task";
    ASSERT_TRUE(add("e", 5));
    // The list is now 1, 3, 4, 5. Nothing follows 5, so the choice falls back to 4.
    manager.RemoveTask(5);
    EXPECT_EQ(current(), "d.bin.~P2S") << "the last removed: its predecessor";
    EXPECT_EQ(manager.GetTaskCount(), 3);
    server.ReleaseStalls();
}

}  // namespace
