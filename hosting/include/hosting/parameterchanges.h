// ParameterChanges: the host's set of parameter queues for one processing block.
//
// Per block the owner calls clearQueue, fills the set (addParameterData + addPoint, or a
// transfer ring's transferChangesTo), hands it to the plug-in and reads it back. Queues are kept
// for reuse: clearQueue only forgets which of them belong to the block, and a queue is emptied
// when it is next taken for a parameter. Once the set has seen its busiest block, reuse never
// allocates.
//
// Finding a parameter's queue costs no search: the last queue found is tried first (changes of one
// parameter often come together), then a table of the block's identifiers (ParameterIdTable).
#pragma once

#include "hosting/parameteridtable.h"
#include "hosting/parametervaluequeue.h"
#include "orvanne/iptr.h"

#include <vector>

namespace Orvanne::Mox {

class ParameterChanges final : public IParameterChanges {
public:
    // Count 1, no queues, then setMaxParameters(maxParameters). [main-thread]
    explicit ParameterChanges(int32 maxParameters);
    ParameterChanges(const ParameterChanges&) = delete;
    ParameterChanges& operator=(const ParameterChanges&) = delete;

    // Answers FUnknown and IParameterChanges. [any-thread]
    ResultCode queryInterface(const TUID iid, void** obj) override;
    // [any-thread]
    uint32 addRef() override;
    // Destroys the set when the count reaches 0. [any-thread]
    uint32 release() override;

    // Queues used by the current block. [render-thread]
    int32 getParameterCount() override { return usedQueueCount; }
    // The used queue at index, or null; no reference is added. [render-thread]
    IParamValueQueue* getParameterData(int32 index) override;
    // The queue of id in this block, taken from the spare ones or made; never null, no reference
    // added. Allocates only when the block touches more parameters than any block before.
    // [render-thread]
    IParamValueQueue* addParameterData(const ParameterId& id, int32& index) override;

    virtual ~ParameterChanges();

    // As addParameterData, without the interface: the queue itself. [render-thread]
    ParameterValueQueue& queueFor(ParameterId id, int32& index);

    // How many queues exist, used or spare. Not part of the interface.
    int32 queueCount() const { return static_cast<int32>(queues.size()); }
    // Makes spare queues up to maxParameters or releases the surplus; ignored when negative.
    // Allocates. [main-thread]
    void setMaxParameters(int32 maxParameters);
    // Starts a new block: no queue is used. Never allocates. [render-thread]
    void clearQueue() {
        usedQueueCount = 0;
        lookup.clear();
        lastIndex = -1;
    }

    int32 __funknownRefCount = 1;

private:
    // Gives id the next queue of the block and answers its index. Allocates only when the block
    // touches more parameters than any block before. [render-thread]
    int32 takeQueue(ParameterId id);
    // Room in the table for entries identifiers, and the used queues entered again. Allocates
    // unless the room is there.
    void rebuildLookup(int32 entries);

    std::vector<IPtr<ParameterValueQueue>> queues;
    int32 usedQueueCount = 0;
    ParameterIdTable lookup; // the used queues' identifiers -> their indices
    ParameterId lastId = 0;
    int32 lastIndex = -1; // the queue found last in this block; -1 for none
};

// ================================ implementation: finding a queue, inline

inline ParameterValueQueue& ParameterChanges::queueFor(ParameterId id, int32& index) {
    if (lastIndex < 0 || lastId != id) {
        int32 found = lookup.find(id);
        if (found == ParameterIdTable::notFound) found = takeQueue(id);
        lastId = id;
        lastIndex = found;
    }
    index = lastIndex;
    return *queues[static_cast<size_t>(lastIndex)];
}

} // namespace Orvanne::Mox
