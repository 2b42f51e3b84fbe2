// The per-product settings file ("DownTask_<id>.xml" in the data folder): run status,
// the experience-programme answer, the installation folder and the language chosen, so
// that a second launch can resume. Failures are silent and leave the fields as they were.
#pragma once

namespace qyx {

class ProductConfig;

void LoadLocalConfig(ProductConfig& mgr);
// Rewrites the file whole from the four fields. Returns whether the write succeeded
// (callers that follow the silent behaviour ignore it).
bool SaveLocalConfig(ProductConfig& mgr);

}  // namespace qyx
