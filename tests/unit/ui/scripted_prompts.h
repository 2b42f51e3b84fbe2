// Prompts for the window's tests: questions answered from a script (or a function that
// sees the question), a folder answer, tray results, and a log of everything asked.
// The window calls it on its own thread only; the log is guarded for tests that read
// it while workers run.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/qyx_wnd.h"

namespace qyx::test {

class ScriptedPrompts : public WindowPrompts {
  public:
    struct Question {
        std::u16string text, caption;
        uint32_t style = 0;
    };

    // Answers in order; when empty, `fallback` answers (0: no answer).
    std::deque<int> answers;
    std::function<int(const Question&)> fallback;
    std::u16string folder;
    bool trayAccepts = true;

    int Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) override {
        Question q{std::u16string(text), std::u16string(caption), style};
        int answer = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_.push_back(q);
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
                return answer;
            }
        }
        return fallback ? fallback(q) : 0;
    }
    // Recorded as a question (style = the icon) with its buttons; answered likewise.
    int AskChoice(std::u16string_view text, std::u16string_view caption, uint32_t icon,
                  const std::vector<ChoiceButton>& buttons) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            choices.push_back(buttons);
        }
        return Ask(text, caption, icon);
    }
    std::u16string ChooseFolder(std::u16string_view title) override {
        folderTitle = title;
        return folder;
    }
    bool AddTrayIcon(std::u16string_view text, std::u16string_view title) override {
        trayText = text;
        trayTitle = title;
        trayShown = trayAccepts;
        return trayAccepts;
    }
    bool UpdateTrayTip(std::u16string_view text) override {
        trayTip = text;
        return trayShown;
    }
    bool RemoveTrayIcon() override {
        ++removals;
        const bool was = trayShown;
        trayShown = false;
        return was;
    }
    void CloseWarningBox() override { ++warningCloses; }

    std::vector<Question> Asked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

    std::u16string folderTitle, trayText, trayTitle, trayTip;
    bool trayShown = false;
    int removals = 0;
    int warningCloses = 0;
    std::vector<std::vector<ChoiceButton>> choices;  // the buttons of each choice asked

  private:
    mutable std::mutex mutex_;
    std::vector<Question> asked_;
};

}  // namespace qyx::test
