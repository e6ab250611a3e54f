/*
 * Queues messages and remembers the last composition and candidate list, so that a selection can
 * be answered from them. Posted messages update that memory and come back through takeMessage in
 * the order they were posted. A selection has an effect only after both a candidate list and a
 * composition with a target clause were posted.
 */
#include <deque>

#include "platform/window/input_method.h"

namespace platform {

namespace {

class LocalInputMethod final : public InputMethod {
public:
    ImeMode mode() const override { return mode_; }
    void setMode(ImeMode mode) override { mode_ = mode; }

    void selectCandidate(uint32_t index) override
    {
        if (!candidatesOpen_ || index >= candidates_.size())
            return;
        // Only the first target clause changes; without one, nothing is queued. The list stays
        // open, so another candidate can still replace this one.
        for (size_t i = 0; i < composition_.clauses.size(); ++i) {
            ImeClauseAttribute a = composition_.attributes[i];
            if (a == ImeClauseAttribute::TargetConverted || a == ImeClauseAttribute::TargetNotConverted) {
                composition_.clauses[i] = candidates_[index];
                composition_.attributes[i] = ImeClauseAttribute::TargetConverted;
                waiting_.push_back(composition_);
                return;
            }
        }
    }

    void post(const ImeMessage& message) override
    {
        if (message.kind == ImeMessageKind::OpenCandidates) {
            candidates_ = message.candidates;
            candidatesOpen_ = true;
        } else {
            // The result is left out so that a later selection does not commit it again.
            composition_ = {};
            composition_.clauses = message.clauses;
            composition_.attributes = message.attributes;
            // selectCandidate indexes both lists by the same number: three clauses posted with one
            // attribute gain two Inputs.
            composition_.attributes.resize(composition_.clauses.size(), ImeClauseAttribute::Input);
            // A composition that ended closes its candidate window.
            if (composition_.clauses.empty())
                candidatesOpen_ = false;
        }
        waiting_.push_back(message);
    }

    bool takeMessage(ImeMessage& message) override
    {
        if (waiting_.empty())
            return false;
        message = std::move(waiting_.front());
        waiting_.pop_front();
        return true;
    }

private:
    ImeMode mode_ = ImeMode::Closed;
    ImeMessage composition_;  // the composition as last said, without result
    std::vector<std::string> candidates_;
    bool candidatesOpen_ = false;
    std::deque<ImeMessage> waiting_;
};

}  // namespace

std::unique_ptr<InputMethod> createLocalInputMethod()
{
    return std::make_unique<LocalInputMethod>();
}

}  // namespace platform
