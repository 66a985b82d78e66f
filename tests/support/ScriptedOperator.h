/*
 * Plays the person at the tool without any window: tests queue answers first, run the tool code,
 * then read the public containers to see what was shown. Choices, check lists, questions and input
 * boxes each have their own queue, so order matters only within one kind. Each of these calls
 * stores the request, takes the front answer, and throws std::logic_error when its queue is empty.
 * USB picks are polled instead, and give nothing rather than throw.
 */
#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Operator.h"

namespace isp::test {

/// An operator that answers from a script and records everything it was shown.
class ScriptedOperator final : public Operator {
public:
    struct Message {
        MessageKind kind;
        std::string text;
    };

    // The text is copied into an owned string, because a string_view may point at a buffer that is
    // gone once the call returns.
    void message(MessageKind kind, std::string_view text) override { messages.push_back({kind, std::string(text)}); }

    ChoiceAnswer choose(const ChoiceRequest& request) override {
        // Recorded before the queue is checked, so the request can still be inspected in `choices`
        // after the throw below.
        choices.push_back(request);
        if (answers.empty()) throw std::logic_error("unexpected question: " + request.caption);
        // The entry is copied out and removed before it is called, so it is used up even if it
        // throws, and it may queue further answers while it runs.
        auto answer = answers.front();
        answers.pop_front();
        return answer(request);
    }

    CheckListAnswer chooseChecked(const CheckListRequest& request) override {
        checkLists.push_back(request);
        if (checkAnswers.empty()) throw std::logic_error("unexpected check list: " + request.caption);
        auto answer = checkAnswers.front();
        checkAnswers.pop_front();
        return answer(request);
    }

    /// Queues Ok on a check list with its ticks as offered.
    void okAsTicked() {
        checkAnswers.push_back([](const CheckListRequest& r) {
            CheckListAnswer a{true, {}};
            // One flag per item, in the order of the request.
            for (const auto& item : r.items) a.checked.push_back(item.checked);
            return a;
        });
    }
    /// Queues All or None (`on`), then Ok.
    void allThenOk(bool on) {
        checkAnswers.push_back([on](const CheckListRequest& r) {
            // The request is const, so the ticks are changed on a copy and the answer is read back
            // from that.
            auto items = r.items;
            checkAllEnabled(items, on);
            CheckListAnswer a{true, {}};
            for (const auto& item : items) a.checked.push_back(item.checked);
            return a;
        });
    }
    // The cancelled answer is a default-constructed CheckListAnswer, so its meaning rests on that
    // type's default values.
    void cancelCheckList() { checkAnswers.push_back([](const CheckListRequest&) { return CheckListAnswer{}; }); }

    QuestionAnswer ask(const Question& question) override {
        questions.push_back(question);
        if (questionAnswers.empty()) throw std::logic_error("unexpected question: " + question.text);
        const QuestionAnswer answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }

    std::optional<std::string> input(const InputRequest& request) override {
        inputs.push_back(request);
        if (inputAnswers.empty()) throw std::logic_error("unexpected input box: " + request.caption);
        auto answer = inputAnswers.front();
        inputAnswers.pop_front();
        return answer(request);
    }

    void showUsbList(const std::vector<std::string>& names) override { usbLists.push_back(names); }
    std::optional<std::size_t> takeUsbPick() override {
        // A pick must be an index into the last list shown; otherwise it stays queued for a later
        // call. With 2 at the front, a list of two names gives nothing (2 <= 2), and a later list
        // of three gives 2. The empty checks come first because back() and front() need an
        // element.
        if (usbLists.empty() || usbPicks.empty() || usbLists.back().size() <= usbPicks.front()) return std::nullopt;
        const std::size_t pick = usbPicks.front();
        usbPicks.pop_front();
        return pick;
    }
    void hideUsbList() override { ++usbListHidden; }

    void setVersionLabel(std::string_view text) override { labels.emplace_back(text); }
    void setInfoButtonVisible(bool visible) override { infoButtonVisible = visible; }

    /// Queues Ok on the item whose tag is `tag`.
    void pickTag(int tag) {
        answers.push_back([tag](const ChoiceRequest& r) {
            // The search runs when the question is asked, so the index fits the items really
            // offered; the first match wins if a tag occurs twice.
            for (std::size_t i = 0; i < r.items.size(); ++i)
                if (r.items[i].tag == tag) return ChoiceAnswer{true, i};
            throw std::logic_error("no item with that tag");
        });
    }
    /// Queues Ok on the item shown as `text`.
    void pickText(std::string text) {
        answers.push_back([text = std::move(text)](const ChoiceRequest& r) {
            for (std::size_t i = 0; i < r.items.size(); ++i)
                if (r.items[i].text == text) return ChoiceAnswer{true, i};
            throw std::logic_error("no item " + text);
        });
    }
    void cancel() { answers.push_back([](const ChoiceRequest&) { return ChoiceAnswer{}; }); }
    // Ok with no index, which the caller can tell apart from an index of 0.
    void okWithoutSelection() { answers.push_back([](const ChoiceRequest&) { return ChoiceAnswer{true, std::nullopt}; }); }

    /// Queues the buttons the next questions are answered with.
    void answer(std::initializer_list<QuestionAnswer> buttons) {
        // Appends, so answer({a, b}) followed by answer({c}) replies a, b, c.
        questionAnswers.insert(questionAnswers.end(), buttons.begin(), buttons.end());
    }

    /// Queues a text typed into the next input box.
    void type(std::string text) {
        // Even an empty text comes back as a filled optional, which keeps it distinct from a
        // cancelled box.
        inputAnswers.push_back([text = std::move(text)](const InputRequest&) { return std::optional<std::string>(text); });
    }
    /// Queues a cancelled input box.
    void cancelInput() { inputAnswers.push_back([](const InputRequest&) { return std::optional<std::string>(); }); }

    [[nodiscard]] std::vector<std::string> questionTexts() const {
        std::vector<std::string> out;
        for (const auto& q : questions) out.push_back(q.text);
        return out;
    }

    [[nodiscard]] std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.text);
        return out;
    }

    // Functions rather than values, so an answer can be worked out from the request it meets; a
    // test may also push its own.
    std::deque<std::function<ChoiceAnswer(const ChoiceRequest&)>> answers;
    std::vector<ChoiceRequest> choices;
    std::deque<std::function<CheckListAnswer(const CheckListRequest&)>> checkAnswers;
    std::vector<CheckListRequest> checkLists;
    std::deque<QuestionAnswer> questionAnswers;
    std::vector<Question> questions;
    std::deque<std::function<std::optional<std::string>(const InputRequest&)>> inputAnswers;
    std::vector<InputRequest> inputs;
    std::vector<Message> messages;
    std::vector<std::string> labels;
    /// Every USB pick list shown, and how often one was hidden.
    std::vector<std::vector<std::string>> usbLists;
    unsigned usbListHidden = 0;
    /// The USB devices the operator picks, one each time a list with it is shown.
    std::deque<std::size_t> usbPicks;
    // Holds just the latest state, while `labels` keeps every text set.
    bool infoButtonVisible = false;
};

} // namespace isp::test
