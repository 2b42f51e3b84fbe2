// Dialogs fake: every box and folder dialog is recorded; answers come from queues a
// test fills (an empty queue answers Cancel, or an empty folder). A test may also mark
// a box as still open so that CancelOpenBox finds it.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace qyx {

class FakeDialogs : public Dialogs {
  public:
    struct Shown {
        void* owner = nullptr;
        std::u16string text;
        std::u16string caption;
        uint32_t flags = 0;
    };
    struct FolderAsk {
        void* owner = nullptr;
        std::u16string title;
        uint32_t flags = 0;
    };

    // Boxes may be shown by worker threads, so the records are locked.
    void Answer(int button) {
        std::lock_guard lock(mutex);
        answers.push_back(button);
    }
    std::vector<Shown> Boxes() {
        std::lock_guard lock(mutex);
        return boxes;
    }

    int ShowMessage(void* owner, std::u16string_view text, std::u16string_view caption,
                    uint32_t flags) override {
        std::lock_guard lock(mutex);
        boxes.push_back({owner, std::u16string(text), std::u16string(caption), flags});
        if (answers.empty()) return msgbox::kIdCancel;
        int a = answers.front();
        answers.pop_front();
        return a;
    }

    // Recorded as a box (flags = the icon) with its buttons; answered from the same queue.
    int ShowChoice(void* owner, std::u16string_view text, std::u16string_view caption,
                   uint32_t icon, const std::vector<ChoiceButton>& buttons) override {
        {
            std::lock_guard lock(mutex);
            choices.push_back(buttons);
        }
        return ShowMessage(owner, text, caption, icon);
    }

    std::u16string ChooseFolder(void* owner, std::u16string_view title, uint32_t flags) override {
        std::lock_guard lock(mutex);
        folderAsks.push_back({owner, std::u16string(title), flags});
        if (folders.empty()) return {};
        std::u16string f = folders.front();
        folders.pop_front();
        return f;
    }

    bool CancelOpenBox(void* owner, std::u16string_view caption) override {
        std::lock_guard lock(mutex);
        cancelAsks.push_back(std::u16string(caption));
        for (auto it = openBoxes.begin(); it != openBoxes.end(); ++it) {
            if (it->caption == caption && (!owner || it->owner == owner)) {
                openBoxes.erase(it);
                return true;
            }
        }
        return false;
    }

    std::mutex mutex;
    std::deque<int> answers;
    std::deque<std::u16string> folders;
    std::vector<Shown> boxes;
    std::vector<FolderAsk> folderAsks;
    std::vector<Shown> openBoxes;  // boxes CancelOpenBox may find (text and flags unused)
    std::vector<std::u16string> cancelAsks;
    std::vector<std::vector<ChoiceButton>> choices;  // the buttons of each choice box
};

}  // namespace qyx
