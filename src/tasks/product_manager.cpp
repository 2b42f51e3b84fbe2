/*
 * Hands one usage record, Usage() by default, to both the configuration and the tasks.
 */
#include "tasks/product_manager.h"

#include "config/usage_record.h"

namespace qyx {

QyxDownMgr::QyxDownMgr(Platform& platform) : QyxDownMgr(platform, Usage()) {}

QyxDownMgr::QyxDownMgr(Platform& platform, UsageRecord& usage)
    : ProductConfig(platform, usage), tasks(platform, usage) {}

}  // namespace qyx
