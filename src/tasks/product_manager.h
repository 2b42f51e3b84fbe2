// The product manager: one per process. It is the product's configuration record
// (config/product_config.h) together with the download tasks it owns, so the engine
// and the configuration below it never need each other.
#pragma once

#include "config/product_config.h"
#include "tasks/product_tasks.h"

namespace qyx {

class QyxDownMgr : public ProductConfig {
  public:
    // `usage` is the record loadProductXml and the tasks feed (the process-wide one by
    // default).
    explicit QyxDownMgr(Platform& platform);
    QyxDownMgr(Platform& platform, UsageRecord& usage);

    // Declared last so it is destroyed first, before the records its tasks were built from.
    DownTaskMgr tasks;
};

}  // namespace qyx
