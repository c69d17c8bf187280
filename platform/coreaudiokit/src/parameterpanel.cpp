/*
 * Lays out a row for each parameter of a tree and refreshes rows by address slot. The constructor
 * fixes the addresses in a mailbox, adds an observer that posts to it, then builds the rows.
 * Changes by others travel through the mailbox to showChanges(); the panel's own edits come back
 * from a row through a callback to showAddress(). Both end in ParameterRow::show(), which reads
 * the parameter afresh.
 */
#include "parameterpanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

namespace platform::genericview {
namespace {

QString groupTitle(const AUParameterGroup& group) {
    return shownText(!group.displayName().empty() ? group.displayName() : group.identifier());
}

} // namespace

ParameterPanel::ParameterPanel(std::shared_ptr<AUParameterTree> shownTree, const QString& emptyText,
                               QWidget* parent)
    : QWidget(parent), tree(std::move(shownTree)) {
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    grid->setAlignment(Qt::AlignTop);

    const auto parameters = tree ? tree->allParameters() : std::vector<std::shared_ptr<AUParameter>>{};
    if (parameters.empty()) {
        auto* text = new QLabel(emptyText, this);
        text->setObjectName(QStringLiteral("emptyText"));
        text->setAlignment(Qt::AlignCenter);
        grid->addWidget(text, 0, 0, 1, 3);
        return;
    }

    std::vector<AUParameterAddress> addresses;
    addresses.reserve(parameters.size());
    for (const auto& parameter : parameters) addresses.push_back(parameter->address());
    mailbox = std::make_shared<ParameterChangeMailbox>(std::move(addresses));
    rowsBySlot.resize(mailbox->slotCount());
    // The observer holds the mailbox, not the panel: a notification still running on another
    // thread while the panel goes finds it alive.
    token = tree->tokenByAddingParameterObserver(
        [box = mailbox](AUParameterAddress address, AUValue) { box->post(address); });
    // The rows copy token as the originator of their edits, so the observer must be added first; a
    // change arriving during the build is then posted too.
    build(*grid);
}

ParameterPanel::~ParameterPanel() {
    detach();
    // The controls' handlers point at the rows: the widgets go first.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Direct children suffice, since a group box deletes the widgets inside it. Left to the
    // QWidget base, the deletion would come only after rows had been destroyed.
    for (QWidget* child : children) delete child;
}

void ParameterPanel::detach() {
    if (tree && token) tree->removeParameterObserver(token);
    // Makes a second call do nothing, as when the destructor follows the view's own detach().
    token = nullptr;
}

void ParameterPanel::build(QGridLayout& rootGrid) {
    // Depth first without recursion: a tree may nest as deep as its maker liked.
    struct Level {
        const std::vector<std::shared_ptr<AUParameterNode>>* nodes;
        std::size_t next;
        QGridLayout* grid;
        int depth;
    };
    std::vector<Level> levels{{&tree->children(), 0, &rootGrid, 0}};
    const auto edited = [this](AUParameterAddress address) { showAddress(address); };
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.nodes->size()) {
            levels.pop_back();
            continue;
        }
        // next moves on before a group is pushed, so the loop resumes at the following sibling
        // once the group's level is popped.
        const std::shared_ptr<AUParameterNode>& node = (*level.nodes)[level.next++];
        QGridLayout* grid = level.grid;
        const int depth = level.depth;
        if (auto parameter = std::dynamic_pointer_cast<AUParameter>(node)) {
            auto row = std::make_unique<ParameterRow>(std::move(parameter), token, *grid, grid->rowCount(), edited);
            // Parameters sharing an address share a slot: addresses 7, 9, 7 give slot 0 two rows
            // and slot 1 one.
            rowsBySlot[mailbox->slotOf(row->address())].push_back(row.get());
            rows.push_back(std::move(row));
        } else if (const auto group = std::dynamic_pointer_cast<AUParameterGroup>(node)) {
            QGridLayout* inner = grid;
            // Root nodes have depth 0, so groups at depths 0 to 7 get a box; one at depth 8 gets a
            // heading, and its rows go on in the same grid.
            if (depth < maxNesting) {
                auto* box = new QGroupBox(groupTitle(*group), grid->parentWidget());
                box->setObjectName(QStringLiteral("group"));
                inner = new QGridLayout(box);
                inner->setColumnStretch(1, 1);
                grid->addWidget(box, grid->rowCount(), 0, 1, 3);
            } else {
                auto* heading = new QLabel(groupTitle(*group), grid->parentWidget());
                heading->setObjectName(QStringLiteral("groupHeading"));
                QFont bold = heading->font();
                bold.setBold(true);
                heading->setFont(bold);
                grid->addWidget(heading, grid->rowCount(), 0, 1, 3);
            }
            levels.push_back({&group->children(), 0, inner, depth + 1}); // level is no longer used
        }
    }
}

void ParameterPanel::showChanges() {
    // An empty panel has no mailbox, so it must leave before take().
    if (rows.empty()) return;
    // There is no token if the tree gave none or after detach(); posts cannot be relied on then.
    if (!token) {
        for (const auto& row : rows) row->show(true);
        return;
    }
    mailbox->take([this](std::size_t slot) {
        for (ParameterRow* row : rowsBySlot[slot]) row->show();
    });
}

void ParameterPanel::showAddress(AUParameterAddress address) {
    const std::size_t slot = mailbox->slotOf(address);
    if (slot == ParameterChangeMailbox::noSlot) return;
    for (ParameterRow* row : rowsBySlot[slot]) row->show();
}

} // namespace platform::genericview
