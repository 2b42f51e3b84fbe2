// nginx with TLS on loopback (tests/support/tls/tls_nginx.py) for a native test process:
// one server per test certificate, a TLS 1.3-only one and a plain one, all serving a
// scratch folder. OpenSSL trusts the test root through SSL_CERT_FILE, set before the
// first session is made.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace qyx::test {

class TlsPeer {
  public:
    // `folder`: a scratch folder of the test; its "root" is served.
    bool Start(const std::filesystem::path& folder) {
        work_ = folder / "nginx";
        root_ = folder / "root";
        std::filesystem::create_directories(root_);
        setenv("SSL_CERT_FILE", (std::string(QYX_TLS_CERTS) + "/root.pem").c_str(), 1);
        std::string cmd = std::string("python3 '") + QYX_TLS_NGINX + "' start '" + QYX_TLS_CERTS +
                          "' '" + work_.string() + "' '" + root_.string() + "'";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return false;
        char line[128];
        while (fgets(line, sizeof line, p)) {
            std::istringstream in(line);
            std::string name;
            int port = 0;
            if (in >> name >> port) ports_[name] = static_cast<uint16_t>(port);
        }
        return pclose(p) == 0 && ports_.count("good") == 1;
    }
    ~TlsPeer() {
        if (!work_.empty())
            std::system(
                (std::string("python3 '") + QYX_TLS_NGINX + "' stop '" + work_.string() + "'")
                    .c_str());
    }

    uint16_t Port(const std::string& server) const { return ports_.at(server); }
    void Serve(const std::string& name, const std::string& bytes) const {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    // Lines of the access log ("port status \"request\" range=...").
    std::string AccessLog() const {
        std::ifstream in(work_ / "access.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The access log once it holds `line` (nginx logs a request when its connection has
    // closed, a moment after the client saw the answer), or as it is after `ms`.
    std::string AccessLogWith(const std::string& line, uint32_t ms = 5000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string log = AccessLog();
        while (log.find(line) == std::string::npos && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            log = AccessLog();
        }
        return log;
    }
    const std::filesystem::path& Root() const { return root_; }

  private:
    std::filesystem::path work_, root_;
    std::map<std::string, uint16_t> ports_;
};

}  // namespace qyx::test
