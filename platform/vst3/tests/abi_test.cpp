/*
 * Checks that the hand-written VST3 ABI declarations match the binary layout a host expects. Each
 * interface ID must print as its hyphenated text, each virtual method must sit at a fixed slot of
 * its table, and chosen record fields must sit at fixed byte offsets. `slot` turns a pointer to a
 * virtual member into a table index. The IIDS table pairs each ID with the text `uuid_text` should
 * give for it. Every test only compares constants and pointers and creates no object.
 */
#include "platform/vst3/abi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vst3/uuid.h"

namespace vst3_face {
namespace {

// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset of
// its slot in the table; that is how the order of every interface is checked against the
// published one.
template <class M>
std::size_t slot(M member) {
    // An Itanium member pointer is two words, the function word and the `this` adjustment; on any
    // other layout this stops the build instead of reading the wrong bytes.
    static_assert(sizeof(M) == 2 * sizeof(void*));
    std::uintptr_t words[2];
    // The bytes are copied because a pointer to member cannot be cast to an integer.
    std::memcpy(words, &member, sizeof words);
    // Slot offsets are multiples of the pointer size, so a virtual entry always leaves a remainder
    // of exactly 1.
    EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual function";
    // Worked example with 8-byte pointers: slot 3 lies at byte offset 24, is stored as 25, and (25
    // - 1) / 8 gives 3.
    return (words[0] - 1) / sizeof(void*);
}

// One expected interface ID: `name` only labels a failure through SCOPED_TRACE, and `text` is the
// lowercase hyphenated form compared with `uuid_text`.
struct IidCase {
    const char* name;
    Iid iid;
    const char* text;
};

// The last three entries are the Linux run-loop interfaces, which live in the `linux_ui`
// namespace.
const IidCase IIDS[] = {
    {"FUnknown", FUnknown::IID, "00000000-0000-0000-c000-000000000046"},
    {"IPluginBase", IPluginBase::IID, "22888ddb-156e-45ae-8358-b34808190625"},
    {"IPluginFactory", IPluginFactory::IID, "7a4d811c-5211-4a1f-aed9-d2ee0b43bf9f"},
    {"IPluginFactory2", IPluginFactory2::IID, "0007b650-f24b-4c0b-a464-edb9f00b2abb"},
    {"IPluginFactory3", IPluginFactory3::IID, "4555a2ab-c123-4e57-9b12-291036878931"},
    {"IBStream", IBStream::IID, "c3bf6ea2-3099-4752-9b6b-f9901ee33e9b"},
    {"IComponent", IComponent::IID, "e831ff31-f2d5-4301-928e-bbee25697802"},
    {"IAudioProcessor", IAudioProcessor::IID, "42043f99-b7da-453c-a569-e79d9aaec33d"},
    {"IProcessContextRequirements", IProcessContextRequirements::IID, "2a654303-ef76-4e3d-95b5-fe83730ef6d0"},
    {"IParamValueQueue", IParamValueQueue::IID, "01263a18-ed07-4f6f-98c9-d3564686f9ba"},
    {"IParameterChanges", IParameterChanges::IID, "a4779663-0bb6-4a56-b443-84a8466feb9d"},
    {"IEventList", IEventList::IID, "3a2c4214-3463-49fe-b2c4-f397b9695a44"},
    {"IComponentHandler", IComponentHandler::IID, "93a0bea3-0bd0-45db-8e89-0b0cc1e46ac6"},
    {"IEditController", IEditController::IID, "dcd7bbe3-7742-448d-a874-aacc979c759e"},
    {"IMidiMapping", IMidiMapping::IID, "df0ff9f7-49b7-4669-b63a-b7327adbf5e5"},
    {"IUnitInfo", IUnitInfo::IID, "3d4bd6b5-913a-4fd2-a886-e768a5eb92c1"},
    {"IHostApplication", IHostApplication::IID, "58e595cc-db2d-4969-8b6a-af8c36a664e5"},
    {"IPlugView", IPlugView::IID, "5bc32507-d060-49ea-a615-1b522b755b29"},
    {"IPlugFrame", IPlugFrame::IID, "367faf01-afa9-4693-8d4d-a2a0ed0882a3"},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::IID, "65ed9690-8ac4-4525-8aad-ef7a72ea703f"},
    {"IEventHandler", linux_ui::IEventHandler::IID, "561e65c9-13a0-496f-813a-2c35654d7983"},
    {"ITimerHandler", linux_ui::ITimerHandler::IID, "10bdd94f-4142-4774-821f-ad8feca72ca9"},
    {"IRunLoop", linux_ui::IRunLoop::IID, "18c35366-9776-4f1a-9c5b-83857a871389"},
};

// The IDs are declared as 16 bytes, so printing them back catches a swapped or mistyped byte
// anywhere in the table.
TEST(AbiTest, InterfaceIdsReadInWrittenOrder) {
    for (const auto& c : IIDS) {
        SCOPED_TRACE(c.name);
        // The trace names the interface, so a mismatch points at its entry.
        EXPECT_EQ(uuid_text(c.iid), c.text);
    }
    // Words are stored most significant byte first.
    EXPECT_EQ(IPluginFactory::IID.bytes[0], 0x7A);
    // Bytes 0 and 3 are the ends of the first group "7a4d811c", and byte 15 is the last of the
    // string, so the first group is not byte-swapped.
    EXPECT_EQ(IPluginFactory::IID.bytes[3], 0x1C);
    EXPECT_EQ(IPluginFactory::IID.bytes[15], 0x9F);
    // `matches` works on raw bytes from `data()`: an ID matches itself, no other ID, and returns
    // false on a null pointer instead of reading it.
    EXPECT_TRUE(IComponent::IID.matches(IComponent::IID.data()));
    EXPECT_FALSE(IComponent::IID.matches(IEditController::IID.data()));
    EXPECT_FALSE(IComponent::IID.matches(nullptr));
}

// FUnknown's three methods take slots 0 to 2, so every interface derived straight from it starts
// at 3.
TEST(AbiTest, MethodOrderOfBaseInterfaces) {
    EXPECT_EQ(slot(&FUnknown::queryInterface), 0u);
    EXPECT_EQ(slot(&FUnknown::addRef), 1u);
    EXPECT_EQ(slot(&FUnknown::release), 2u);
    EXPECT_EQ(slot(&IPluginBase::initialize), 3u);
    EXPECT_EQ(slot(&IPluginBase::terminate), 4u);
    // IPluginFactory itself starts at 3 because it derives only from FUnknown.
    EXPECT_EQ(slot(&IPluginFactory::getFactoryInfo), 3u);
    EXPECT_EQ(slot(&IPluginFactory::countClasses), 4u);
    EXPECT_EQ(slot(&IPluginFactory::getClassInfo), 5u);
    EXPECT_EQ(slot(&IPluginFactory::createInstance), 6u);
    // Slot 7 follows IPluginFactory's slots 3 to 6, and IPluginFactory3 then goes on at 8, so each
    // factory appends to the one before it.
    EXPECT_EQ(slot(&IPluginFactory2::getClassInfo2), 7u);
    EXPECT_EQ(slot(&IPluginFactory3::getClassInfoUnicode), 8u);
    EXPECT_EQ(slot(&IPluginFactory3::setHostContext), 9u);
    EXPECT_EQ(slot(&IBStream::read), 3u);
    EXPECT_EQ(slot(&IBStream::write), 4u);
    EXPECT_EQ(slot(&IBStream::seek), 5u);
    EXPECT_EQ(slot(&IBStream::tell), 6u);
}

// IComponent starts at 5, after IPluginBase's initialize and terminate at 3 and 4. IAudioProcessor
// and the event interfaces start at 3 because they sit directly on FUnknown.
TEST(AbiTest, MethodOrderOfComponentAndProcessor) {
    EXPECT_EQ(slot(&IComponent::getControllerClassId), 5u);
    EXPECT_EQ(slot(&IComponent::setIoMode), 6u);
    EXPECT_EQ(slot(&IComponent::getBusCount), 7u);
    EXPECT_EQ(slot(&IComponent::getBusInfo), 8u);
    EXPECT_EQ(slot(&IComponent::getRoutingInfo), 9u);
    EXPECT_EQ(slot(&IComponent::activateBus), 10u);
    EXPECT_EQ(slot(&IComponent::setActive), 11u);
    EXPECT_EQ(slot(&IComponent::setState), 12u);
    EXPECT_EQ(slot(&IComponent::getState), 13u);
    EXPECT_EQ(slot(&IAudioProcessor::setBusArrangements), 3u);
    EXPECT_EQ(slot(&IAudioProcessor::getBusArrangement), 4u);
    EXPECT_EQ(slot(&IAudioProcessor::canProcessSampleSize), 5u);
    EXPECT_EQ(slot(&IAudioProcessor::getLatencySamples), 6u);
    EXPECT_EQ(slot(&IAudioProcessor::setupProcessing), 7u);
    EXPECT_EQ(slot(&IAudioProcessor::setProcessing), 8u);
    EXPECT_EQ(slot(&IAudioProcessor::process), 9u);
    EXPECT_EQ(slot(&IAudioProcessor::getTailSamples), 10u);
    EXPECT_EQ(slot(&IProcessContextRequirements::getProcessContextRequirements), 3u);
    EXPECT_EQ(slot(&IParamValueQueue::getParameterId), 3u);
    EXPECT_EQ(slot(&IParamValueQueue::getPointCount), 4u);
    EXPECT_EQ(slot(&IParamValueQueue::getPoint), 5u);
    // The add* methods are checked too, although the plug-in only reads these lists, because a
    // missing declaration would shift every later slot.
    EXPECT_EQ(slot(&IParamValueQueue::addPoint), 6u);
    EXPECT_EQ(slot(&IParameterChanges::getParameterCount), 3u);
    EXPECT_EQ(slot(&IParameterChanges::getParameterData), 4u);
    EXPECT_EQ(slot(&IParameterChanges::addParameterData), 5u);
    EXPECT_EQ(slot(&IEventList::getEventCount), 3u);
    EXPECT_EQ(slot(&IEventList::getEvent), 4u);
    EXPECT_EQ(slot(&IEventList::addEvent), 5u);
}

// IEditController also builds on IPluginBase, so its first method is slot 5, while IMidiMapping,
// IUnitInfo, IComponentHandler and IHostApplication start at 3.
TEST(AbiTest, MethodOrderOfControllerInterfaces) {
    EXPECT_EQ(slot(&IEditController::setComponentState), 5u);
    EXPECT_EQ(slot(&IEditController::setState), 6u);
    EXPECT_EQ(slot(&IEditController::getState), 7u);
    EXPECT_EQ(slot(&IEditController::getParameterCount), 8u);
    EXPECT_EQ(slot(&IEditController::getParameterInfo), 9u);
    EXPECT_EQ(slot(&IEditController::getParamStringByValue), 10u);
    EXPECT_EQ(slot(&IEditController::getParamValueByString), 11u);
    EXPECT_EQ(slot(&IEditController::normalizedParamToPlain), 12u);
    EXPECT_EQ(slot(&IEditController::plainParamToNormalized), 13u);
    EXPECT_EQ(slot(&IEditController::getParamNormalized), 14u);
    EXPECT_EQ(slot(&IEditController::setParamNormalized), 15u);
    EXPECT_EQ(slot(&IEditController::setComponentHandler), 16u);
    EXPECT_EQ(slot(&IEditController::createView), 17u);
    EXPECT_EQ(slot(&IMidiMapping::getMidiControllerAssignment), 3u);
    EXPECT_EQ(slot(&IUnitInfo::getUnitCount), 3u);
    EXPECT_EQ(slot(&IUnitInfo::getUnitInfo), 4u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramListCount), 5u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramListInfo), 6u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramName), 7u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramInfo), 8u);
    EXPECT_EQ(slot(&IUnitInfo::hasProgramPitchNames), 9u);
    EXPECT_EQ(slot(&IUnitInfo::getProgramPitchName), 10u);
    EXPECT_EQ(slot(&IUnitInfo::getSelectedUnit), 11u);
    EXPECT_EQ(slot(&IUnitInfo::selectUnit), 12u);
    EXPECT_EQ(slot(&IUnitInfo::getUnitByBus), 13u);
    EXPECT_EQ(slot(&IUnitInfo::setUnitProgramData), 14u);
    EXPECT_EQ(slot(&IComponentHandler::beginEdit), 3u);
    EXPECT_EQ(slot(&IComponentHandler::performEdit), 4u);
    EXPECT_EQ(slot(&IComponentHandler::endEdit), 5u);
    EXPECT_EQ(slot(&IComponentHandler::restartComponent), 6u);
    EXPECT_EQ(slot(&IHostApplication::getName), 3u);
    EXPECT_EQ(slot(&IHostApplication::createInstance), 4u);
}

// The view, frame, scale and run-loop interfaces all start at 3, right after FUnknown.
TEST(AbiTest, MethodOrderOfViewAndRunLoop) {
    EXPECT_EQ(slot(&IPlugView::isPlatformTypeSupported), 3u);
    EXPECT_EQ(slot(&IPlugView::attached), 4u);
    EXPECT_EQ(slot(&IPlugView::removed), 5u);
    EXPECT_EQ(slot(&IPlugView::onWheel), 6u);
    EXPECT_EQ(slot(&IPlugView::onKeyDown), 7u);
    EXPECT_EQ(slot(&IPlugView::onKeyUp), 8u);
    EXPECT_EQ(slot(&IPlugView::getSize), 9u);
    EXPECT_EQ(slot(&IPlugView::onSize), 10u);
    EXPECT_EQ(slot(&IPlugView::onFocus), 11u);
    EXPECT_EQ(slot(&IPlugView::setFrame), 12u);
    EXPECT_EQ(slot(&IPlugView::canResize), 13u);
    EXPECT_EQ(slot(&IPlugView::checkSizeConstraint), 14u);
    EXPECT_EQ(slot(&IPlugFrame::resizeView), 3u);
    EXPECT_EQ(slot(&IPlugViewContentScaleSupport::setContentScaleFactor), 3u);
    EXPECT_EQ(slot(&linux_ui::IEventHandler::onFDIsSet), 3u);
    EXPECT_EQ(slot(&linux_ui::ITimerHandler::onTimer), 3u);
    EXPECT_EQ(slot(&linux_ui::IRunLoop::registerEventHandler), 3u);
    EXPECT_EQ(slot(&linux_ui::IRunLoop::unregisterEventHandler), 4u);
    EXPECT_EQ(slot(&linux_ui::IRunLoop::registerTimer), 5u);
    EXPECT_EQ(slot(&linux_ui::IRunLoop::unregisterTimer), 6u);
}

// One late field per record is checked, so a wrong array length, field type or alignment earlier
// in the record shows up as a shifted offset. The expected numbers are the offsets the host's side
// of the interface reads.
TEST(AbiTest, RecordLayouts) {
    EXPECT_EQ(offsetof(PFactoryInfo, flags), 448u);
    EXPECT_EQ(offsetof(PClassInfo2, classFlags), 116u);
    EXPECT_EQ(offsetof(PClassInfo2, sdkVersion), 376u);
    EXPECT_EQ(offsetof(PClassInfoW, classFlags), 180u);
    EXPECT_EQ(offsetof(PClassInfoW, sdkVersion), 568u);
    EXPECT_EQ(offsetof(BusInfo, busType), 268u);
    EXPECT_EQ(offsetof(ParameterInfo, stepCount), 772u);
    EXPECT_EQ(offsetof(ParameterInfo, unitId), 784u);
    EXPECT_EQ(offsetof(UnitInfo, programListId), 264u);
    EXPECT_EQ(offsetof(Event, ppqPosition), 8u);
    EXPECT_EQ(offsetof(Event, type), 18u);
    // NoteOnEvent is checked by total size rather than by a field, so padding at its end is
    // covered as well.
    EXPECT_EQ(sizeof(NoteOnEvent), 20u);
    EXPECT_EQ(offsetof(NoteOffEvent, tuning), 12u);
    EXPECT_EQ(offsetof(AudioBusBuffers, silenceFlags), 8u);
    EXPECT_EQ(offsetof(AudioBusBuffers, channelBuffers32), 16u);
    EXPECT_EQ(offsetof(ProcessData, processContext), 72u);
    EXPECT_EQ(offsetof(ProcessContext, projectTimeMusic), 40u);
    EXPECT_EQ(offsetof(ProcessContext, timeSigNumerator), 80u);
    EXPECT_EQ(offsetof(ProcessContext, frameRate), 96u);
    EXPECT_EQ(offsetof(ProcessContext, samplesToNextClock), 104u);
}

}  // namespace
}  // namespace vst3_face
