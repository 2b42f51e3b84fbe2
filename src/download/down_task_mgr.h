// Product download tasks: one record per task keyed by product id.
// (Placeholder until the engine lands; QyxDownMgr holds one by value.)
#pragma once

namespace qyx {

class DownTaskMgr {
public:
    DownTaskMgr() = default;
    ~DownTaskMgr() = default;
    DownTaskMgr(const DownTaskMgr&) = delete;
    DownTaskMgr& operator=(const DownTaskMgr&) = delete;
};

}  // namespace qyx
