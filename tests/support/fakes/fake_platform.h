// One fake of every port and a Platform bundle that points at them. Files and the
// network stay the bundle's defaults, the host's, as tests write scratch folders and
// talk to loopback servers; UseFakeFiles and UseFakeNetwork switch them to the fakes.
#pragma once

#include "platform/platform.h"
#include "support/fakes/fake_accessibility.h"
#include "support/fakes/fake_dialogs.h"
#include "support/fakes/fake_file_system.h"
#include "support/fakes/fake_links.h"
#include "support/fakes/fake_network.h"
#include "support/fakes/fake_processes.h"
#include "support/fakes/fake_registry.h"
#include "support/fakes/fake_resources.h"
#include "support/fakes/fake_shell.h"
#include "support/fakes/fake_system_info.h"
#include "support/fakes/fake_tray.h"
#include "support/fakes/fake_trust.h"
#include "support/fakes/fake_web_view.h"

namespace qyx {

class FakePlatform {
  public:
    FakePlatform() {
        platform.registry = &registry;
        platform.shell = &shell;
        platform.system = &system;
        platform.resources = &resources;
        platform.processes = &processes;
        platform.trust = &trust;
        platform.links = &links;
        platform.dialogs = &dialogs;
        platform.tray = &tray;
        platform.webViews = &webViews;
        platform.accessibility = &accessibility;
    }
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    void UseFakeFiles() { platform.files = &files; }
    void UseFakeNetwork() { platform.network = &network; }

    FakeRegistry registry;
    FakeShell shell;
    FakeSystemInfo system;
    FakeResources resources;
    FakeFileSystem files;
    test::FakeNetwork network;
    FakeProcesses processes;
    FakeTrust trust;
    FakeLinks links;
    FakeDialogs dialogs;
    FakeTray tray;
    FakeWebViews webViews;
    FakeAccessibility accessibility;
    Platform platform;
};

}  // namespace qyx
