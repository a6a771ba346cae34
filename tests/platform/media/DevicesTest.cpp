// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#include "support/WaitFor.h"

#include "platform/media/DeviceCatalog.h"
#include "platform/media/FrameStamp.h"
#include "platform/media/SoundStamp.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/runtime/QtRuntime.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kivora;
using namespace kivora::media;
using kivora::test::waitFor;

namespace {

// Collects what a device delivers on the test's (main) thread.
template <typename T>
struct Collector {
    // Declared first and so destroyed last, after the queue pointer that was given it as receiver.
    QObject context;
    // Shared, because the same pointer is handed to a device's addConsumer and later to
    // removeConsumer to end the delivery.
    std::shared_ptr<HandoffQueue<T>> queue = std::make_shared<HandoffQueue<T>>(1000);
    std::vector<T> items;
    Collector()
    {
        // The callback keeps this, so a Collector has to stay where it was built. One call takes
        // all that is queued, so items can grow by several at once and tests wait for "at least" a
        // count.
        queue->setReceiver(&context, [this] {
            for (T& item : queue->takeAll())
                items.push_back(std::move(item));
        });
    }
    // Closes the queue while items still exists, since the callback writes to it.
    ~Collector() { queue->close(); }
};

// Gives each test its own runtime with storage in a temporary directory. The runtime is declared
// after the directory and so is destroyed before the directory is removed.
struct RuntimeFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<runtime::QtRuntime> rt;
    void SetUp() override
    {
        runtime::AppInfo info;
        info.storageDirectory = dir.path();
        rt = std::make_unique<runtime::QtRuntime>(info);
    }
    // Takes the same text list as DeviceSettings::parse, so a test can state its devices and their
    // permission behaviour in one string.
    DeviceCatalog catalog(const char* list)
    {
        auto settings = DeviceSettings::parse(QString::fromLatin1(list));
        EXPECT_TRUE(settings);
        return DeviceCatalog(*rt, settings.value());
    }
};

using SyntheticDevices = RuntimeFixture;
using RealDevices = RuntimeFixture;

} // namespace

TEST_F(SyntheticDevices, ListAndOpenLikeRealOnes)
{
    const DeviceCatalog devices = catalog("camera:back,name=Rear;camera:front,name=Selfie;microphone:tone");
    EXPECT_TRUE(devices.isSynthetic());
    EXPECT_TRUE(devices.camerasSupported());
    EXPECT_EQ(devices.cameraNames(), (QStringList{QStringLiteral("Rear"), QStringLiteral("Selfie")}));
    // The default is the first camera of the list, although it faces back and the second one faces
    // front.
    EXPECT_EQ(devices.defaultCameraIndex(), 0);
    EXPECT_FALSE(devices.isFrontFacing(0));
    EXPECT_TRUE(devices.isFrontFacing(1));
    // An index past the end simply answers false here, and opening one below gives no device.
    EXPECT_FALSE(devices.isFrontFacing(2));
    auto camera = devices.openCamera(1);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->name(), QStringLiteral("Selfie"));
    EXPECT_TRUE(camera->isFrontFacing());
    EXPECT_FALSE(devices.openCamera(2));
    EXPECT_FALSE(devices.openCamera(-1));
    EXPECT_TRUE(devices.openDefaultMicrophone());
    EXPECT_TRUE(devices.hasEnhancedMicrophone());
    const auto output = devices.openSoundOutput();
    EXPECT_FALSE(output->hasDevice());
    EXPECT_TRUE(output->isClocked()) << "synthetic devices play sound at its rate, nowhere";
}

TEST_F(SyntheticDevices, CameraDeliversStampedFramesInTheModeAskedFor)
{
    // With an empty list of fixed modes the camera delivers the size and rate it is asked for,
    // here 352x288 at 30.
    SyntheticCamera camera(QStringLiteral("cam"), true, PermissionBehaviour::Granted, {}, rt->clock());
    ASSERT_TRUE(camera.setMode(352, 288, 30));
    EXPECT_EQ(camera.delivered(), (CaptureMode{352, 288, 30}));
    Collector<VideoFrame> frames;
    // The clock is read before the consumer is added and again after it is removed, so the capture
    // time of each collected frame must lie between the two.
    const qint64 before = rt->clock().currentTimeMs();
    camera.addConsumer(frames.queue);
    ASSERT_TRUE(waitFor([&] { return frames.items.size() >= 10; }));
    camera.removeConsumer(frames.queue);
    const qint64 after = rt->clock().currentTimeMs();

    for (size_t i = 0; i < frames.items.size(); ++i) {
        const VideoFrame& f = frames.items[i];
        EXPECT_EQ(f.width(), 352);
        EXPECT_EQ(f.height(), 288);
        // A new camera counts from 0 and no frame may be lost on the way, so the number equals the
        // position in the list.
        EXPECT_EQ(f.sequence, i);
        // The stamp is read back from the picture itself, so this compares the image content with
        // the frame's own fields.
        const auto stamp = FrameStampStripe::read(f);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->sequence, quint32(i));
        EXPECT_GE(stamp->captureWallMs, before);
        EXPECT_LE(stamp->captureWallMs, after);
        if (i > 0) {
            // Taking the signed 32-bit difference keeps the order right when the counter wraps:
            // 4294967290 followed by 20 gives 26, not a large step back.
            EXPECT_GE(qint32(f.timestampMs - frames.items[i - 1].timestampMs), 0);
        }
    }

    // A new mode while running; the sequence carries on.
    const size_t seen = frames.items.size();
    camera.addConsumer(frames.queue);
    ASSERT_TRUE(camera.setMode(160, 120, 15));
    // Frames of the old size may still arrive after the consumer is added again, so the wait looks
    // at the newest frame and not just at the count.
    ASSERT_TRUE(waitFor([&] { return frames.items.size() > seen && frames.items.back().width() == 160; }));
    EXPECT_GE(frames.items.back().sequence, seen);
    camera.removeConsumer(frames.queue);
}

TEST_F(SyntheticDevices, CameraWithFixedModesBehavesLikeADevice)
{
    const DeviceCatalog devices = catalog("camera:modes=640x480@30|1280x720@10");
    auto camera = devices.openCamera(0);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->setMode(1280, 720, 30));
    // The 1280x720 mode stops at 10, so a request for 30 goes to the smaller mode that reaches it.
    // Asking for 10 below gets the full size.
    EXPECT_EQ(camera->delivered(), (CaptureMode{640, 480, 30}));
    ASSERT_TRUE(camera->setMode(1280, 720, 10));
    EXPECT_EQ(camera->delivered(), (CaptureMode{1280, 720, 10}));
    EXPECT_FALSE(camera->setMode(0, 0, 0));
    // A refused mode leaves the previous one in force.
    EXPECT_EQ(camera->width(), 1280);
}

TEST_F(SyntheticDevices, DeniedDevicesAreMutedAndDeliverNothing)
{
    const DeviceCatalog devices = catalog("camera:deny;microphone:deny");
    auto camera = devices.openCamera(0);
    auto microphone = devices.openDefaultMicrophone();
    ASSERT_TRUE(camera && microphone);
    // A denied device is muted from the start, before anyone has asked for permission.
    EXPECT_TRUE(camera->muted());
    EXPECT_EQ(camera->permission(), Permission::Denied);
    // Optionals tell "no answer yet" from an answer of false, which is the answer expected here.
    std::optional<bool> cameraAnswer;
    std::optional<bool> microphoneAnswer;
    QObject::connect(camera.get(), &CaptureDevice::permissionAnswered, [&](bool g) { cameraAnswer = g; });
    QObject::connect(microphone.get(), &CaptureDevice::permissionAnswered, [&](bool g) { microphoneAnswer = g; });
    camera->requestPermission();
    microphone->requestPermission();
    EXPECT_FALSE(cameraAnswer) << "the answer comes later, as an event";
    ASSERT_TRUE(waitFor([&] { return cameraAnswer && microphoneAnswer; }));
    EXPECT_FALSE(*cameraAnswer);
    EXPECT_FALSE(*microphoneAnswer);

    Collector<VideoFrame> frames;
    camera->setMode(320, 240, 30);
    camera->addConsumer(frames.queue);
    Collector<AudioBlock> sound;
    microphone->addConsumer(sound.queue);
    // A granted camera delivers its first frame at once; give a denied one time to misbehave.
    SyntheticCamera granted(QStringLiteral("ok"), true, PermissionBehaviour::Granted, {}, rt->clock());
    Collector<VideoFrame> grantedFrames;
    granted.addConsumer(grantedFrames.queue);
    ASSERT_TRUE(waitFor([&] { return grantedFrames.items.size() >= 5; }));
    EXPECT_TRUE(frames.items.empty());
    EXPECT_TRUE(sound.items.empty());
    EXPECT_EQ(camera->framesDelivered(), 0u);
    camera->removeConsumer(frames.queue);
    microphone->removeConsumer(sound.queue);
    granted.removeConsumer(grantedFrames.queue);
}

TEST_F(SyntheticDevices, AskingGrantsAnUndeterminedDeviceLater)
{
    const DeviceCatalog devices = catalog("camera:ask");
    auto camera = devices.openCamera(0);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->permission(), Permission::Undetermined);
    // Undetermined is not muted, unlike a device that was denied.
    EXPECT_FALSE(camera->muted());
    std::optional<bool> answer;
    QObject::connect(camera.get(), &CaptureDevice::permissionAnswered, [&](bool g) { answer = g; });
    camera->requestPermission();
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    // The permission must have changed along with the signal, not just the value the signal
    // carried.
    EXPECT_EQ(camera->permission(), Permission::Granted);
}

TEST_F(SyntheticDevices, ARequestThatCannotBeMadeFailsAtOnceAndNoAnswerComes)
{
    const DeviceCatalog devices = catalog("camera:fail;microphone:fail");
    auto camera = devices.openCamera(0);
    auto microphone = devices.openDefaultMicrophone();
    ASSERT_TRUE(camera && microphone);
    // Counts the answers of both devices together, as neither may send one.
    int answers = 0;
    QObject::connect(camera.get(), &CaptureDevice::permissionAnswered, [&](bool) { ++answers; });
    QObject::connect(microphone.get(), &CaptureDevice::permissionAnswered, [&](bool) { ++answers; });
    // The return value alone reports the failure, so a caller that gets false must not wait for
    // permissionAnswered.
    EXPECT_FALSE(camera->requestPermission());
    EXPECT_FALSE(microphone->requestPermission());
    // A device that can be asked answers; by then a late answer of the others would have come too.
    auto askable = catalog("camera:ask").openCamera(0);
    bool asked = false;
    QObject::connect(askable.get(), &CaptureDevice::permissionAnswered, [&](bool) { asked = true; });
    EXPECT_TRUE(askable->requestPermission());
    ASSERT_TRUE(waitFor([&] { return asked; }));
    EXPECT_EQ(answers, 0);
    // A failed request is not a refusal: the permission stays undetermined.
    EXPECT_EQ(camera->permission(), Permission::Undetermined);
    EXPECT_EQ(microphone->permission(), Permission::Undetermined);
}

TEST_F(SyntheticDevices, MicrophoneDeliversTwentyMillisecondBlocksOfItsSoundWithTheTimingSignal)
{
    SyntheticMicrophone microphone(QStringLiteral("mic"), PermissionBehaviour::Granted, SyntheticSound::Kind::Tone,
                                   rt->clock());
    Collector<AudioBlock> sound;
    microphone.addConsumer(sound.queue);
    // More than a second and a burst: at least one whole second's timing signal.
    const size_t blocks = (1000 + SoundStamp::BURST_MS) / AUDIO_FRAME_MS + 2;
    ASSERT_TRUE(waitFor([&] { return sound.items.size() >= blocks; }));
    // Read as soon as enough blocks are there, as it stands for the end of the last one. The start
    // is counted back from it: 60 blocks of 20 ms begin 1200 ms earlier, and 100 ms are then added
    // as a pretended delay.
    const qint64 collectedMs = rt->clock().currentTimeMs();
    microphone.removeConsumer(sound.queue);

    std::vector<double> blockHz;
    // One reader gets the blocks in order, so a burst that runs across a block border is not split
    // between readers.
    SoundStampReader reader;
    std::vector<SoundStampReader::Heard> heard;
    // Heard as if 100 ms after capture: the blocks came at their real rate until collectedMs.
    const qint64 firstMs = collectedMs - qint64(sound.items.size()) * AUDIO_FRAME_MS + 100;
    for (size_t i = 0; i < sound.items.size(); ++i) {
        const auto& samples = sound.items[i].samples;
        ASSERT_EQ(samples.size(), size_t(AUDIO_FRAME_SAMPLES));
        if (i > 0) {
            // Blocks must follow each other without gap or overlap, since the arrival times given
            // to the reader below are worked out from the block index.
            EXPECT_EQ(qint32(sound.items[i].timestampMs - sound.items[i - 1].timestampMs), AUDIO_FRAME_MS);
        }
        // A tone changes sign twice per period, so half the crossings divided by the block's
        // duration gives the frequency. At 440 Hz a 20 ms block has 17 or 18 crossings, which read
        // as 425 or 450 Hz, hence the tolerance of 30.
        int crossings = 0;
        for (size_t k = 1; k < samples.size(); ++k)
            crossings += (samples[k - 1] < 0) != (samples[k] < 0);
        blockHz.push_back(crossings / 2.0 / (double(samples.size()) / AUDIO_SAMPLE_RATE));
        for (const auto& h : reader.feed(samples, firstMs + qint64(i) * AUDIO_FRAME_MS))
            heard.push_back(h);
    }
    // Outside the bursts (most of each second) the tone is there.
    std::sort(blockHz.begin(), blockHz.end());
    // The median is not moved by the few blocks that hold a burst, whereas a mean would be.
    EXPECT_NEAR(blockHz[blockHz.size() / 2], 440.0, 30.0);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].captureWallMs % 1000, 0) << "a burst starts at a whole second";
    // No less than that but the reader's 5 ms (each block is handed over once
    // its 20 ms were captured, no sooner); more when the test saw them late.
    EXPECT_GE(heard[0].latencyMs(), 100 - SoundStampReader::BLOCK_SAMPLES * 1000 / AUDIO_SAMPLE_RATE);
    EXPECT_LT(heard[0].latencyMs(), 1000);
}

TEST(SyntheticSound, SpeechHasSyllablesAndPauses)
{
    SyntheticSound speech(SyntheticSound::Kind::Speech);
    // Four seconds are made in one call, without a clock or a wait. They split into 200 blocks of
    // 20 ms, so the limits below ask for more than 0.8 s of loud sound and at least 0.6 s of
    // silence.
    const std::vector<qint16> samples = speech.next(AUDIO_SAMPLE_RATE * 4);
    // Energy per 20 ms: loud syllables, quiet gaps between them, and a silent pause.
    int loud = 0;
    int silent = 0;
    // Only whole blocks are measured; a shorter rest at the end would be left out.
    for (size_t start = 0; start + AUDIO_FRAME_SAMPLES <= samples.size(); start += AUDIO_FRAME_SAMPLES) {
        double energy = 0;
        for (int i = 0; i < AUDIO_FRAME_SAMPLES; ++i)
            energy += double(samples[start + size_t(i)]) * samples[start + size_t(i)];
        const double rms = std::sqrt(energy / AUDIO_FRAME_SAMPLES);
        loud += rms > 2000;
        // An RMS below 1 means samples that are practically all zero. Blocks between the two
        // limits, such as the quiet gaps, count as neither loud nor silent.
        silent += rms < 1;
    }
    EXPECT_GT(loud, 40);
    EXPECT_GE(silent, 30);
}

TEST_F(RealDevices, NoCamerasOnThisMachineIsReportedCleanly)
{
    // Default settings are not synthetic, so the catalog lists what the machine really has and the
    // checks below must allow for that.
    const DeviceCatalog devices(*rt, DeviceSettings{});
    EXPECT_FALSE(devices.isSynthetic());
    if (!devices.cameraNames().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_EQ(devices.defaultCameraIndex(), -1);
    EXPECT_FALSE(devices.openCamera(0));
    EXPECT_FALSE(devices.isFrontFacing(0));
    // A machine without a camera may still have a microphone, so these checks depend on the list.
    if (devices.microphoneNames().isEmpty()) {
        EXPECT_FALSE(devices.openDefaultMicrophone());
        EXPECT_FALSE(devices.hasEnhancedMicrophone());
    }
    // An output object is expected whether or not the machine has a sound device.
    auto output = devices.openSoundOutput();
    ASSERT_TRUE(output);
    output->setVolume(0.4);
    output->setPan(-0.5);
    EXPECT_DOUBLE_EQ(output->volume(), 0.4);
    EXPECT_DOUBLE_EQ(output->pan(), -0.5);
    output->play({std::vector<qint16>(320, 1000), 0});
    // Counts the samples handed in, not those heard, so the number also holds where nothing can be
    // played.
    EXPECT_EQ(output->samplesReceived(), 320u);
}

TEST(SoundOutput, VolumeAndPanShapeTheStereoPicture)
{
    // Pan only lowers the far channel: at 0.5 the left gets 1000 * (1 - 0.5) = 500 and the right
    // keeps 1000. In the centre both stay at full level. Volumes above 1 amplify, so 4.0 turns
    // 1000 into 4000.
    struct Case {
        double volume, pan;
        qint16 left, right;
    } cases[] = {{1.0, 0.0, 1000, 1000}, {0.5, 0.0, 500, 500}, {1.0, -1.0, 1000, 0},  {1.0, 1.0, 0, 1000},
                 {1.0, 0.5, 500, 1000},  {0.0, 0.3, 0, 0},     {4.0, 0.0, 4000, 4000}};
    for (const Case& c : cases) {
        const auto stereo = SoundOutput::toStereo({1000}, c.volume, c.pan);
        ASSERT_EQ(stereo.size(), 2u);
        EXPECT_EQ(stereo[0], c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(stereo[1], c.right) << c.volume << " " << c.pan;
    }
    // 20000 * 3 is 60000, beyond the 16-bit maximum, and a plain conversion would turn it into a
    // negative sample.
    EXPECT_EQ(SoundOutput::toStereo({20000}, 3.0, 0.0)[0], 32767) << "clipped, not wrapped";

    // A null QAudioDevice is enough here, as volume and pan are kept by the object itself. The
    // setters limit what they are given: a pan of 7 becomes 1 and a volume of -1 becomes 0.
    SoundOutput output{QAudioDevice()};
    output.setPan(7);
    EXPECT_DOUBLE_EQ(output.pan(), 1.0);
    output.setVolume(-1);
    EXPECT_DOUBLE_EQ(output.volume(), 0.0);
}
