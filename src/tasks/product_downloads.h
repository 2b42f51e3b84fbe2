// The product's download tasks: the product's own setup program, the hard-bound main
// product's and the soft-bound companion's. Each call first stops the task of its id,
// then adds a fresh one when there is something to download, with the address, digest
// and version that the runtime record and the descriptor decide.
#pragma once

namespace qyx {

class QyxDownMgr;

// Always adds the product's task; `forceDescriptorAddress` uses the descriptor's address
// even when the runtime record offers one (the retry after a probe failure).
void StartProductDownload(QyxDownMgr& mgr, bool forceDescriptorAddress);
// Adds the main product's task when it is present and needs installing.
void StartMainProductDownload(QyxDownMgr& mgr);
// Adds the companion's task when it is present and needs installing.
void StartSoftBoundDownload(QyxDownMgr& mgr);

}  // namespace qyx
