// Builds the "qyx_tracker" document with the XML writer, one child per line, and posts it.
#include "report/usage_report.h"

#include <ctime>

#include "base/text.h"
#include "config/machine_facts.h"
#include "config/runtime_query.h"
#include "config/usage_record.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "xml/xml_document.h"

namespace qyx {

namespace {

// Keeps the low 32 bits and prints them without a sign: -1 becomes 4294967295 and 4294967296
// becomes 0. Every 64-bit time and size in the report passes through here, so a larger value wraps
// rather than being clamped.
std::u16string Unsigned(int64_t v) {
    return Format(u"%u", static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
// Reads the low 32 bits as a signed number, so both -1 and 4294967295 print as -1.
std::u16string Signed(int64_t v) {
    return Format(u"%d", static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
}
std::u16string Flag(bool v) {
    return v ? u"1" : u"0";
}

// Window closed by the system command, tray exit, or an error question cancelled.
constexpr uint16_t kClosedWhileDownloading = 0x0004 | 0x0008 | 0x0010;

}  // namespace

// Only state 1, a download begun but not ended, looks beyond the state itself to tell why the run
// stopped. States without a case of their own share 1099 with a plain unfinished download.
std::u16string DownloadStateCode(const UsageRecord& u) {
    switch (u.downstate) {
        case 0:
            return u"1017";
        case 1:
            // The close bits are tested before the crash flag, so a run that has both is reported
            // as 1015, not 1016.
            if (u.seconduiaction & kClosedWhileDownloading) return u"1015";
            if (u.crash.crash) return u"1016";
            return u"1099";
        case 3:
            // The width pads but does not cut: a downcode of 7 gives "1007", 12 gives "1012" and
            // 123 would give "10123".
            return Format(u"10%02d", u.downcode);
        case 4:
            return u"1000";
        default:
            return u"1099";
    }
}

std::u16string InstallStateCode(const UsageRecord& u) {
    switch (u.installstate) {
        case 3:
            return u"2000";
        case 2:
            // The exit code matters in this state only: 1 and 5 have codes of their own, and any
            // other value, 0 included, gives 2003.
            return u.installcode == 1 ? u"2001" : u.installcode == 5 ? u"2002" : u"2003";
        case 1:
            return u"2004";
        default:
            return u"2005";
    }
}

std::u16string BuildUsageReport(Platform& p, const UsageRecord& u,
                                const std::function<int64_t()>& clock) {
    XmlDocument doc;
    doc.ParseText(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    doc.AddElement(u"qyx_tracker");
    doc.SetAttribute(u"client_sign", u.client_sign);
    doc.SetAttribute(u"product_id", Unsigned(u.product_id));
    // From here until LeaveElement, each add() makes a child of qyx_tracker; the two attributes
    // are set before stepping inside.
    doc.EnterElement();

    // Read once and reused, so "qyxend" and the running "downtime" below refer to the same moment.
    const int64_t now = clock();
    auto add = [&](std::u16string_view key, const std::u16string& value) {
        doc.AddElement(key, value);
    };

    const std::u16string channel = u.channel.empty() ? u"-" : u.channel;
    // With an end time this is end minus start, or 0 if the start is missing; without one, a
    // started download counts up to now. Start 100 and end 160 give 60; start 100, no end and now
    // 130 give 30.
    int64_t downtime = 0;
    if (u.downend)
        downtime = u.downstart ? u.downend - u.downstart : 0;
    else if (u.downstart)
        downtime = now - u.downstart;
    // Unlike downtime, an install that has not ended counts as 0, not as the time so far.
    int64_t installtime = (u.installend && u.installstart) ? u.installend - u.installstart : 0;

    std::u16string cdn;
    // Only the addresses are reported, joined by commas without a space; their counts are dropped.
    // With no transfers the list becomes "-".
    for (const auto& [address, count] : u.transferCounts.Snapshot()) {
        (void)count;
        if (!cdn.empty()) cdn += u",";
        cdn += address;
    }
    if (cdn.empty()) cdn = u"-";

    // The system port may be null: the time zone, screen size and language id then fall back to
    // zero values and the report is still built.
    SystemInfo* sys = p.system;
    int32_t bias = sys ? sys->TimeZoneBias() : 0;
    ScreenSize screen = sys ? sys->Screen() : ScreenSize{};

    add(u"qyxver", u"130");
    add(u"prodcutver", u.prodcutver);
    add(u"winver", GetOSVersionText(p));
    add(u"winbits", IsWow64(p) ? u"64" : u"32");
    add(u"iever", GetIEVersion(p));
    add(u"channel", channel);
    add(u"qyxstart", Unsigned(u.qyxstart));
    add(u"qyxend", Unsigned(now));
    add(u"packagesize", Unsigned(u.packagesize));
    add(u"resumedown", Unsigned(u.resumedown));
    add(u"downstart", Unsigned(u.downstart));
    add(u"downend", Unsigned(u.downend));
    add(u"installstart", Unsigned(u.installstart));
    add(u"installend", Unsigned(u.installend));
    add(u"downstate", DownloadStateCode(u));
    add(u"installstate", InstallStateCode(u));
    add(u"prodstarttime", Unsigned(u.prodstarttime));
    add(u"prodstartcode", Unsigned(u.prodstartcode));
    add(u"downtime", Unsigned(downtime));
    add(u"installtime", Unsigned(installtime));
    add(u"downspeed", Unsigned(u.downspeed));
    add(u"cdniplist", cdn);
    add(u"crash", Flag(u.crash.crash));
    add(u"crashcode", Unsigned(u.crash.crashcode));
    add(u"crashattr", Format(u"0x%08X", u.crash.crashattr));
    add(u"crashoffset", Unsigned(u.crash.crashoffset));
    add(u"crashfilename", u.crash.crashfilename);
    add(u"crashsection", u.crash.crashsection);
    // The bias is in minutes and its sign is turned round: -480 gives 8 and 300 gives -5. The
    // division drops part hours, so -330 gives 5.
    add(u"timezone", Signed(-(bias / 60)));
    add(u"firstuiaction", Signed(u.firstuiaction));
    add(u"seconduiaction", Signed(u.seconduiaction));
    add(u"thirduiaction", Signed(u.thirduiaction));
    add(u"installpath", u.installpath);
    add(u"preinstalled", Signed(u.preinstalled));
    add(u"installpageopentime", Unsigned(u.installpageopentime));
    add(u"installpageopencode", Unsigned(u.installpageopencode));
    // Without a main product these elements are left out altogether, not written empty.
    if (u.hasMainProduct) {
        add(u"mainprodid", Unsigned(u.mainprodid));
        add(u"mainprodinstalled", Unsigned(u.mainprodinstalled));
        // An installed main product is reported as downloaded and installed.
        const int32_t mainDown = u.mainprodinstalled ? 4 : u.maindownstate;
        const int32_t mainInstall = u.mainprodinstalled ? 3 : u.maininstallstate;
        add(u"mainprodinstalledver", u.mainprodinstalledver);
        add(u"mainprodpackagesize", Unsigned(u.mainprodpackagesize));
        // Fixed codes, apart from DownloadStateCode: a failure is 1014 whatever its result code,
        // and state 1 is 1099 without asking about a close or a crash.
        const char16_t* down = mainDown == 0   ? u"1017"
                               : mainDown == 3 ? u"1014"
                               : mainDown == 4 ? u"1000"
                                               : u"1099";
        add(u"maindownstate", down);
        // No exit code is consulted here, so state 2 is simply 2003. An unknown state gives an
        // empty element, where InstallStateCode would answer 2005.
        const char16_t* inst = mainInstall == 0   ? u"2005"
                               : mainInstall == 1 ? u"2004"
                               : mainInstall == 2 ? u"2003"
                               : mainInstall == 3 ? u"2000"
                                                  : u"";
        add(u"maininstallstate", inst);
    }
    add(u"syslcid", Unsigned(sys ? sys->SystemDefaultLcid() : 0));
    add(u"srceensize", Signed(screen.width) + u"*" + Signed(screen.height));
    // The second clock reading, taken after the values above were gathered, so it can be later
    // than "qyxend".
    add(u"qyxclose", Unsigned(clock()));
    add(u"isselectlang", Flag(u.isselectlang));
    add(u"isjoinexp", Signed(u.isjoinexp));
    add(u"selectlang", u.selectlang);
    add(u"ischangepath", Flag(u.ischangepath));
    add(u"defchannel", u.defchannel);
    add(u"channelflag", u.channelflag);
    doc.LeaveElement();
    return doc.GetText();
}

std::u16string TrackingUrl(const std::u16string& clientSign) {
    return RuntimeServiceBase() + u"/rest/v2/downloader/track?client_sign=" + clientSign;
}

void SendUsageReport(Platform& p, const UsageRecord& u) {
    if (u.product_id == 0 || u.client_sign.empty()) return;
    std::u16string body =
        BuildUsageReport(p, u, [] { return static_cast<int64_t>(std::time(nullptr)); });
    // The network port is dereferenced without a test, so it must be set whenever the record has a
    // product id and a client sign; the system port, by contrast, may be null.
    CHttpClient client(*p.network);
    client.Post(TrackingUrl(u.client_sign), body);  // a failed POST is not retried
}

}  // namespace qyx
