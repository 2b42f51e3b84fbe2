// The product's download tasks, built from QyxDownMgr's records and the download
// address rules of the runtime query.
#include "tasks/product_downloads.h"

#include "config/runtime_query.h"
#include "tasks/product_manager.h"
#include "tasks/product_tasks.h"

namespace qyx {

namespace {

void Restart(QyxDownMgr& mgr, int32_t id, TaskKind kind, bool always, bool force) {
    // -1 would stop every task; no product carries it.
    if (id != -1) mgr.tasks.StopTask(id);
    const TaskSource source = ResolveTaskSource(mgr, kind, force);
    if (!always && !source.wanted) return;
    ProductTask task;
    task.id = id;
    task.url = source.url;
    task.folder = mgr.dataFolder;
    task.md5 = source.md5;
    task.version = source.version;
    task.isMainProduct = kind == TaskKind::MainProduct;
    mgr.tasks.AddTask(task);
}

}  // namespace

void StartProductDownload(QyxDownMgr& mgr, bool forceDescriptorAddress) {
    Restart(mgr, mgr.productId, TaskKind::Product, true, forceDescriptorAddress);
}

void StartMainProductDownload(QyxDownMgr& mgr) {
    Restart(mgr, mgr.mainProduct.id, TaskKind::MainProduct, false, false);
}

void StartSoftBoundDownload(QyxDownMgr& mgr) {
    Restart(mgr, mgr.softBound.id, TaskKind::SoftBound, false, false);
}

}  // namespace qyx
