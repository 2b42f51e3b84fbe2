// Every control family of the kit (the embedded browser is web_browser.h, the scrolling
// text scroll_text.h).
#pragma once

#include "ui/kit/buttons.h"
#include "ui/kit/containers.h"
#include "ui/kit/control.h"
#include "ui/kit/progress.h"
#include "ui/kit/text_controls.h"
