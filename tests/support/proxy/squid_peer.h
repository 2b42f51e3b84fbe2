// squid on loopback (tests/support/proxy/squid_proxy.py) for a native test process: an
// open listener and one asking for Basic credentials (or, with `ntlm`, for NTLM through
// squid's fake helper), and the log of what it carried.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qyx::test {

class SquidPeer {
  public:
    bool Start(const std::filesystem::path& work, bool ntlm = false) {
        work_ = work;
        std::string cmd = std::string("python3 '") + QYX_SQUID_PROXY + "' start '" +
                          work_.string() + "'" + (ntlm ? " ntlm" : "");
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return false;
        char line[128];
        while (fgets(line, sizeof line, p)) {
            std::istringstream in(line);
            std::string name;
            int port = 0;
            if (in >> name >> port) ports_[name] = static_cast<uint16_t>(port);
        }
        return pclose(p) == 0 && ports_.count("auth") == 1;
    }
    ~SquidPeer() {
        if (!work_.empty())
            std::system(
                (std::string("python3 '") + QYX_SQUID_PROXY + "' stop '" + work_.string() + "'")
                    .c_str());
    }
    uint16_t Port(const std::string& listener) const { return ports_.at(listener); }
    std::string Password() const { return Read("password"); }
    // "user method url-or-target status" per request.
    std::string Requests() const { return Read("requests.log"); }

  private:
    std::string Read(const std::string& name) const {
        std::ifstream in(work_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path work_;
    std::map<std::string, uint16_t> ports_;
};

}  // namespace qyx::test
