// The catalogue of interface identifiers, for tools and tests that list or check them all.
#include "orvanne/iidcatalogue.h"

#include "orvanne/bstream.h"
#include "orvanne/coreobjects.h"
#include "orvanne/funknown.h"
#include "orvanne/pluginbase.h"
#include "orvanne/plugview.h"
#include "orvanne/mox/interfaces.h"

namespace Orvanne {

// Hands out one shared, read-only table with 68 rows, each pairing an interface's qualified name
// with a group label, its _iid constant and the address of its iid member. A caller can therefore
// walk the rows and hold the two forms of an identifier against each other without naming a single
// interface type. The result is a reference to a static, so it stays valid after the call and
// repeated calls give the same array; binding it to a reference avoids copying the rows. Being
// const, it can't be sorted or filtered in place.
const std::array<IidCatalogueEntry, iidCatalogueSize>& iidCatalogue() {
    // Rows stand in three runs by label: 55 of moxinitiids, 3 of commoniids, then 10 of coreiids.
    // The label can't be worked out from the namespace: Orvanne::IPluginCompatibility carries
    // moxinitiids although it is outside Mox. The four columns of a row must name the same
    // interface, and the compiler can't check that the string agrees with the other columns, so
    // change them together. The row count is tied to iidCatalogueSize: one row too many fails to
    // compile, while std::array fills missing rows with value-initialized entries where the entry
    // type allows it, so adjust both in one step.
    static const std::array<IidCatalogueEntry, iidCatalogueSize> entries = {{
        {"Orvanne::Mox::IComponent", "moxinitiids", Orvanne::Mox::IComponent_iid, &Orvanne::Mox::IComponent::iid},
        {"Orvanne::Mox::IAudioProcessor", "moxinitiids", Orvanne::Mox::IAudioProcessor_iid, &Orvanne::Mox::IAudioProcessor::iid},
        {"Orvanne::Mox::IUnitData", "moxinitiids", Orvanne::Mox::IUnitData_iid, &Orvanne::Mox::IUnitData::iid},
        {"Orvanne::Mox::IProgramListData", "moxinitiids", Orvanne::Mox::IProgramListData_iid, &Orvanne::Mox::IProgramListData::iid},
        {"Orvanne::Mox::IEditController", "moxinitiids", Orvanne::Mox::IEditController_iid, &Orvanne::Mox::IEditController::iid},
        {"Orvanne::Mox::IUnitInfo", "moxinitiids", Orvanne::Mox::IUnitInfo_iid, &Orvanne::Mox::IUnitInfo::iid},
        {"Orvanne::Mox::IConnectionPoint", "moxinitiids", Orvanne::Mox::IConnectionPoint_iid, &Orvanne::Mox::IConnectionPoint::iid},
        {"Orvanne::Mox::IComponentHandler", "moxinitiids", Orvanne::Mox::IComponentHandler_iid, &Orvanne::Mox::IComponentHandler::iid},
        {"Orvanne::Mox::IUnitHandler", "moxinitiids", Orvanne::Mox::IUnitHandler_iid, &Orvanne::Mox::IUnitHandler::iid},
        {"Orvanne::Mox::IParamValueQueue", "moxinitiids", Orvanne::Mox::IParamValueQueue_iid, &Orvanne::Mox::IParamValueQueue::iid},
        {"Orvanne::Mox::IParameterChanges", "moxinitiids", Orvanne::Mox::IParameterChanges_iid, &Orvanne::Mox::IParameterChanges::iid},
        {"Orvanne::Mox::IEventList", "moxinitiids", Orvanne::Mox::IEventList_iid, &Orvanne::Mox::IEventList::iid},
        {"Orvanne::Mox::IMessage", "moxinitiids", Orvanne::Mox::IMessage_iid, &Orvanne::Mox::IMessage::iid},
        {"Orvanne::Mox::IHostApplication", "moxinitiids", Orvanne::Mox::IHostApplication_iid, &Orvanne::Mox::IHostApplication::iid},
        {"Orvanne::Mox::IAttributeList", "moxinitiids", Orvanne::Mox::IAttributeList_iid, &Orvanne::Mox::IAttributeList::iid},
        {"Orvanne::Mox::IMidiMapping", "moxinitiids", Orvanne::Mox::IMidiMapping_iid, &Orvanne::Mox::IMidiMapping::iid},
        {"Orvanne::Mox::IParameterFinder", "moxinitiids", Orvanne::Mox::IParameterFinder_iid, &Orvanne::Mox::IParameterFinder::iid},
        {"Orvanne::Mox::IComponentHandler2", "moxinitiids", Orvanne::Mox::IComponentHandler2_iid, &Orvanne::Mox::IComponentHandler2::iid},
        {"Orvanne::Mox::IEditController2", "moxinitiids", Orvanne::Mox::IEditController2_iid, &Orvanne::Mox::IEditController2::iid},
        {"Orvanne::Mox::IAudioPresentationLatency", "moxinitiids", Orvanne::Mox::IAudioPresentationLatency_iid, &Orvanne::Mox::IAudioPresentationLatency::iid},
        {"Orvanne::Mox::IMox3ToMox2Wrapper", "moxinitiids", Orvanne::Mox::IMox3ToMox2Wrapper_iid, &Orvanne::Mox::IMox3ToMox2Wrapper::iid},
        {"Orvanne::Mox::IMox3ToAUWrapper", "moxinitiids", Orvanne::Mox::IMox3ToAUWrapper_iid, &Orvanne::Mox::IMox3ToAUWrapper::iid},
        {"Orvanne::Mox::INoteExpressionController", "moxinitiids", Orvanne::Mox::INoteExpressionController_iid, &Orvanne::Mox::INoteExpressionController::iid},
        {"Orvanne::Mox::IKeyswitchController", "moxinitiids", Orvanne::Mox::IKeyswitchController_iid, &Orvanne::Mox::IKeyswitchController::iid},
        {"Orvanne::Mox::IContextMenuTarget", "moxinitiids", Orvanne::Mox::IContextMenuTarget_iid, &Orvanne::Mox::IContextMenuTarget::iid},
        {"Orvanne::Mox::IContextMenu", "moxinitiids", Orvanne::Mox::IContextMenu_iid, &Orvanne::Mox::IContextMenu::iid},
        {"Orvanne::Mox::IComponentHandler3", "moxinitiids", Orvanne::Mox::IComponentHandler3_iid, &Orvanne::Mox::IComponentHandler3::iid},
        {"Orvanne::Mox::IEditControllerHostEditing", "moxinitiids", Orvanne::Mox::IEditControllerHostEditing_iid, &Orvanne::Mox::IEditControllerHostEditing::iid},
        {"Orvanne::Mox::IXmlRepresentationController", "moxinitiids", Orvanne::Mox::IXmlRepresentationController_iid, &Orvanne::Mox::IXmlRepresentationController::iid},
        {"Orvanne::Mox::IInterAppAudioHost", "moxinitiids", Orvanne::Mox::IInterAppAudioHost_iid, &Orvanne::Mox::IInterAppAudioHost::iid},
        {"Orvanne::Mox::IInterAppAudioConnectionNotification", "moxinitiids", Orvanne::Mox::IInterAppAudioConnectionNotification_iid, &Orvanne::Mox::IInterAppAudioConnectionNotification::iid},
        {"Orvanne::Mox::IInterAppAudioPresetManager", "moxinitiids", Orvanne::Mox::IInterAppAudioPresetManager_iid, &Orvanne::Mox::IInterAppAudioPresetManager::iid},
        {"Orvanne::Mox::IStreamAttributes", "moxinitiids", Orvanne::Mox::IStreamAttributes_iid, &Orvanne::Mox::IStreamAttributes::iid},
        {"Orvanne::Mox::ChannelContext::IInfoListener", "moxinitiids", Orvanne::Mox::ChannelContext::IInfoListener_iid, &Orvanne::Mox::ChannelContext::IInfoListener::iid},
        {"Orvanne::Mox::IPrefetchableSupport", "moxinitiids", Orvanne::Mox::IPrefetchableSupport_iid, &Orvanne::Mox::IPrefetchableSupport::iid},
        {"Orvanne::Mox::IUnitHandler2", "moxinitiids", Orvanne::Mox::IUnitHandler2_iid, &Orvanne::Mox::IUnitHandler2::iid},
        {"Orvanne::Mox::IAutomationState", "moxinitiids", Orvanne::Mox::IAutomationState_iid, &Orvanne::Mox::IAutomationState::iid},
        {"Orvanne::Mox::IComponentHandlerBusActivation", "moxinitiids", Orvanne::Mox::IComponentHandlerBusActivation_iid, &Orvanne::Mox::IComponentHandlerBusActivation::iid},
        {"Orvanne::Mox::IMox3ToAAXWrapper", "moxinitiids", Orvanne::Mox::IMox3ToAAXWrapper_iid, &Orvanne::Mox::IMox3ToAAXWrapper::iid},
        {"Orvanne::Mox::INoteExpressionPhysicalUIMapping", "moxinitiids", Orvanne::Mox::INoteExpressionPhysicalUIMapping_iid, &Orvanne::Mox::INoteExpressionPhysicalUIMapping::iid},
        {"Orvanne::Mox::IMidiLearn", "moxinitiids", Orvanne::Mox::IMidiLearn_iid, &Orvanne::Mox::IMidiLearn::iid},
        {"Orvanne::Mox::IPlugInterfaceSupport", "moxinitiids", Orvanne::Mox::IPlugInterfaceSupport_iid, &Orvanne::Mox::IPlugInterfaceSupport::iid},
        {"Orvanne::Mox::IMox3WrapperMPESupport", "moxinitiids", Orvanne::Mox::IMox3WrapperMPESupport_iid, &Orvanne::Mox::IMox3WrapperMPESupport::iid},
        {"Orvanne::Mox::ITestPlugProvider", "moxinitiids", Orvanne::Mox::ITestPlugProvider_iid, &Orvanne::Mox::ITestPlugProvider::iid},
        {"Orvanne::Mox::IParameterFunctionName", "moxinitiids", Orvanne::Mox::IParameterFunctionName_iid, &Orvanne::Mox::IParameterFunctionName::iid},
        {"Orvanne::Mox::IProcessContextRequirements", "moxinitiids", Orvanne::Mox::IProcessContextRequirements_iid, &Orvanne::Mox::IProcessContextRequirements::iid},
        {"Orvanne::Mox::IProgress", "moxinitiids", Orvanne::Mox::IProgress_iid, &Orvanne::Mox::IProgress::iid},
        {"Orvanne::Mox::ITestPlugProvider2", "moxinitiids", Orvanne::Mox::ITestPlugProvider2_iid, &Orvanne::Mox::ITestPlugProvider2::iid},
        {"Orvanne::IPluginCompatibility", "moxinitiids", Orvanne::IPluginCompatibility_iid, &Orvanne::IPluginCompatibility::iid},
        {"Orvanne::Mox::IComponentHandlerSystemTime", "moxinitiids", Orvanne::Mox::IComponentHandlerSystemTime_iid, &Orvanne::Mox::IComponentHandlerSystemTime::iid},
        {"Orvanne::Mox::IDataExchangeHandler", "moxinitiids", Orvanne::Mox::IDataExchangeHandler_iid, &Orvanne::Mox::IDataExchangeHandler::iid},
        {"Orvanne::Mox::IDataExchangeReceiver", "moxinitiids", Orvanne::Mox::IDataExchangeReceiver_iid, &Orvanne::Mox::IDataExchangeReceiver::iid},
        {"Orvanne::Mox::IRemapParamID", "moxinitiids", Orvanne::Mox::IRemapParamID_iid, &Orvanne::Mox::IRemapParamID::iid},
        {"Orvanne::Mox::IMidiMapping2", "moxinitiids", Orvanne::Mox::IMidiMapping2_iid, &Orvanne::Mox::IMidiMapping2::iid},
        {"Orvanne::Mox::IMidiLearn2", "moxinitiids", Orvanne::Mox::IMidiLearn2_iid, &Orvanne::Mox::IMidiLearn2::iid},
        {"Orvanne::IPlugView", "commoniids", Orvanne::IPlugView_iid, &Orvanne::IPlugView::iid},
        {"Orvanne::IPlugFrame", "commoniids", Orvanne::IPlugFrame_iid, &Orvanne::IPlugFrame::iid},
        {"Orvanne::IPlugViewContentScaleSupport", "commoniids", Orvanne::IPlugViewContentScaleSupport_iid, &Orvanne::IPlugViewContentScaleSupport::iid},
        {"Orvanne::IPluginBase", "coreiids", Orvanne::IPluginBase_iid, &Orvanne::IPluginBase::iid},
        {"Orvanne::IPluginFactory", "coreiids", Orvanne::IPluginFactory_iid, &Orvanne::IPluginFactory::iid},
        {"Orvanne::IPluginFactory2", "coreiids", Orvanne::IPluginFactory2_iid, &Orvanne::IPluginFactory2::iid},
        {"Orvanne::IPluginFactory3", "coreiids", Orvanne::IPluginFactory3_iid, &Orvanne::IPluginFactory3::iid},
        {"Orvanne::FUnknown", "coreiids", Orvanne::FUnknown_iid, &Orvanne::FUnknown::iid},
        {"Orvanne::ICloneable", "coreiids", Orvanne::ICloneable_iid, &Orvanne::ICloneable::iid},
        {"Orvanne::IDependent", "coreiids", Orvanne::IDependent_iid, &Orvanne::IDependent::iid},
        {"Orvanne::IUpdateHandler", "coreiids", Orvanne::IUpdateHandler_iid, &Orvanne::IUpdateHandler::iid},
        {"Orvanne::IBStream", "coreiids", Orvanne::IBStream_iid, &Orvanne::IBStream::iid},
        {"Orvanne::ISizeableStream", "coreiids", Orvanne::ISizeableStream_iid, &Orvanne::ISizeableStream::iid},
    }};
    // The static is built on the first call that reaches it, and the language makes concurrent
    // first callers wait until it is complete. Later calls only return the reference. Code that
    // runs during the static initialization of another source file can call this too, since the
    // table doesn't depend on the order in which source files are initialized.
    return entries;
}

} // namespace Orvanne
