// ParameterPanel: the generic view's content for one parameter tree: a row per parameter, group
// boxes titled with the group names, nested as the tree nests them (up to maxNesting deep; deeper
// groups continue inside the deepest box under a heading of their name), all in tree order. A
// null tree, or one without parameters, gives a panel with one short text.
//
// It adds one observer to the tree; its token is the originator of the panel's own edits, so the
// observer hears only the changes of others (automation, the plug-in, another view). The observer
// only posts to a ParameterChangeMailbox (it may run on the render thread); showChanges, on the
// main thread, shows what was posted. Should the tree have no observer slot left, showChanges
// compares every row with its parameter instead.
//
// Before the panel is dropped for a new tree, detach() removes the observer; the destructor does
// it too.
#pragma once

#include "parameterchangemailbox.h"
#include "parameterrow.h"

#include "platform/auparametertree.h"

#include <QWidget>

#include <cstddef>
#include <memory>
#include <vector>

class QGridLayout;

namespace platform::genericview {

class ParameterPanel : public QWidget {
public:
    static constexpr int maxNesting = 8;

    // [main-thread] emptyText: what the panel says when there is nothing to show.
    ParameterPanel(std::shared_ptr<AUParameterTree> tree, const QString& emptyText, QWidget* parent = nullptr);
    ~ParameterPanel() override;
    ParameterPanel(const ParameterPanel&) = delete;
    ParameterPanel& operator=(const ParameterPanel&) = delete;

    // [main-thread]
    std::size_t rowCount() const { return rows.size(); }
    // Shows the values that changed since the last call. [main-thread]
    void showChanges();
    // Stops observing the tree; the rows stay as they are. [main-thread]
    void detach();

private:
    void build(QGridLayout& rootGrid);
    // Shows every row of address (after the panel's own edit, which its observer does not hear).
    // [main-thread]
    void showAddress(AUParameterAddress address);

    const std::shared_ptr<AUParameterTree> tree;
    std::shared_ptr<ParameterChangeMailbox> mailbox;
    AUParameterObserverToken token = nullptr;
    std::vector<std::unique_ptr<ParameterRow>> rows;
    std::vector<std::vector<ParameterRow*>> rowsBySlot;
};

} // namespace platform::genericview
