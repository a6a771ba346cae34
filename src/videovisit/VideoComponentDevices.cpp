// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

// The media component's devices: the camera and its settings, the
// microphone, the speaker, the bandwidth cap, the mute state and the self view.

#include "videovisit/VideoComponent.h"

#include "platform/media/Camera.h"
#include "platform/media/DeviceCatalog.h"
#include "platform/media/Microphone.h"
#include "platform/media/RtmpStreamMedia.h"
#include "platform/media/SoundOutput.h"
#include "platform/rtmp/Stream.h"
#include "platform/runtime/KeyValueStore.h"
#include "util/NumberText.h"

namespace kivora::videovisit {

namespace {

// Rates tried per resolution row at most, so that an absurd highest rate
// from the visit's settings cannot make the search endless.
constexpr int MAX_RATES_TRIED = 60;

} // namespace

// An empty result means there is no camera, which callers can tell apart from a camera whose limit
// is 0.
std::optional<int> VideoComponent::cameraBandwidth() const
{
    if (!_camera)
        return std::nullopt;
    return _camera->bandwidth();
}

// The event carries the bare camera pointer, which is null when no camera could be opened.
// setCamera retires the old camera, so a receiver that kept the pointer from an earlier event must
// take the new one.
void VideoComponent::raisePipChanged()
{
    Q_EMIT pipChangedEvent(
        PIPChangedEvent(PIPChangedEvent::name, _settings.pipPosition(), _settings.pipRelativeHeight(), _camera.get()));
}

// --- Cameras -----------------------------------------------------------------

int VideoComponent::tryGetFrontCamera() const
{
    // The first match in list order wins; -1 tells setupCamera to fall back to the default camera.
    for (int i = 0; i < _cameras.size(); ++i)
        if (_devices.isFrontFacing(i))
            return i;
    return -1;
}

void VideoComponent::setupCamera()
{
    if (_cameras.isEmpty()) {
        _log.error(QStringLiteral("No cameras found!"));
        return;
    }
    int index = tryGetFrontCamera();
    // A front camera counts only where the catalog supports cameras. A negative default index
    // becomes 0, which exists because the list is not empty here.
    if (index < 0 || !_devices.camerasSupported())
        index = std::max(_devices.defaultCameraIndex(), 0);
    setCamera(index);
    // Must follow setCamera, since the settings are written to the camera that is now current. If
    // opening failed, this returns without doing anything.
    applyCameraSettings();
}

// Replaces the current camera but neither configures the new one nor puts it on the stream;
// callers do that afterwards. _publishCameraAttached is left as it was.
void VideoComponent::setCamera(int index)
{
    _log.debug(QStringLiteral("using camera {0}: {1}"), {index, _cameras.value(index)});
    std::unique_ptr<media::Camera> next = _devices.openCamera(index);
    // The camera that goes leaves the published stream first.
    if (_publisher && _camera && _publisher->pipeline().camera() == _camera.get())
        _publisher->attachCamera(nullptr);
    // release() gives up ownership without deleting, so the old camera outlives any delivery still
    // running and is destroyed later.
    retire(_camera.release());
    _camera = std::move(next);
    // The index is remembered and stored even if opening failed, so nextCamera moves on from this
    // position instead of trying the same camera again.
    _cameraIndex = index;
    _persist.setValue(CAMERA_INDEX_KEY, QString::number(index));
    if (!_camera)
        logFailure(Failure::DeviceMissing, QStringLiteral("the camera at index %1 cannot be opened").arg(index),
                   QStringLiteral("VideoComponent.setCamera"));
}

bool VideoComponent::nextCamera()
{
    if (_cameras.isEmpty())
        return false;
    // Wraps at the end of the list: with three cameras, index 2 gives (2 + 1) % 3 = 0. With a
    // single camera the same one is opened again.
    const int index = (_cameraIndex + 1) % static_cast<int>(_cameras.size());
    // Read before applyCameraSettings, which may overwrite the applied row; the comparison at the
    // end needs the old value.
    const int appliedBefore = _settings.resolutionIndexApplied();
    // A video mute, or a budget without video, holds for the new camera too.
    const bool attached = _publishCameraAttached;
    setCamera(index);
    applyCameraSettings();
    // setCamera took the old camera off the publisher, so a stream that was showing video needs
    // the new one attached explicitly.
    if (_publishStream && attached)
        attachCamera(true);
    raisePipChanged();
    if (_publishStream && _settings.resolutionIndexApplied() != appliedBefore)
        fireOnResolutionChanged();
    return true;
}

void VideoComponent::applyCameraSettings()
{
    if (!_camera)
        return;
    // A refused key frame interval is only logged; resolution and quality are still applied.
    if (!_camera->setKeyFrameInterval(KEY_FRAME_INTERVAL))
        logFailure(Failure::DeviceRefused,
                   QStringLiteral("the camera refused a key frame every %1 frames").arg(KEY_FRAME_INTERVAL),
                   QStringLiteral("VideoComponent.applyCameraSettings"));
    applyCameraResolution(_settings.resolutionIndex());
    updateCameraQuality(_settings.videoMaxBandwidth(), _settings.videoQuality());
}

// Looks for the best mode the camera really takes, from startRow down to row 0, trying the highest
// rate first within each row. With a highest rate of 15 it tries 15, 10 and 5 fps, then the same
// rates one row lower. A highest rate of 0 or less tries nothing.
void VideoComponent::applyCameraResolution(int startRow)
{
    if (!_camera)
        return;
    std::optional<int> found;
    for (int row = startRow; row >= 0 && !found; --row) {
        const Resolution& r = SwfSettings::RESOLUTIONS.at(static_cast<std::size_t>(row));
        int tried = 0;
        for (int fps = _settings.maxFps(); fps > 0 && tried < MAX_RATES_TRIED; fps -= FPS_STEP, ++tried) {
            _camera->setMode(r.width, r.height, fps);
            // Success is judged by reading the size back after setMode. Only width and height have
            // to match; the rate the camera settled on is not compared.
            if (_camera->width() == r.width && _camera->height() == r.height) {
                found = row;
                break;
            }
        }
    }
    // If no row matched, the applied index keeps its earlier value while the camera stays in
    // whatever mode the last attempt left.
    if (found)
        _settings.setResolutionIndexApplied(*found);
    _log.debug(QStringLiteral("using resolution {0}x{1} @ {2}fps"),
               {_camera->width(), _camera->height(), _camera->fps()});
}

// Brings a requested limit and quality into range, sets them on the camera, and may put a withheld
// camera back on the stream. Both applyCameraSettings and the bitrate adaptation depend on the
// true result for "nothing to do" as well as for "set".
bool VideoComponent::updateCameraQuality(int bandwidth, int quality)
{
    if (!_camera)
        return false;
    // A bandwidth limit takes precedence over a fixed quality: a request of 20000 Bps with quality
    // 80 goes on as 20000 and 0.
    if (bandwidth > 0 && quality > 0)
        quality = 0;
    const int budget = _settings.videoMaxBandwidth();
    // With a budget of 10000, a request for 50000 becomes 10000. Without a budget, a request for
    // 3000 is raised to 4096. A bandwidth of 0 matches neither branch and passes through
    // unchanged.
    if (budget > 0 && bandwidth > budget) {
        _log.info(QStringLiteral("bw capped at {0}Bps"), {budget});
        bandwidth = budget;
    } else if (bandwidth > 0 && bandwidth <= MIN_VIDEO_BANDWIDTH) {
        _log.info(QStringLiteral("requested bitrate ({0}Bps) is below min ({1}), so holding"),
                  {bandwidth, MIN_VIDEO_BANDWIDTH});
        bandwidth = MIN_VIDEO_BANDWIDTH;
    }
    _log.info(QStringLiteral("updating camera to bw={0}Bps, quality={1}"), {bandwidth, quality});
    // A budget below nothing leaves no room for video: no stream carries the
    // camera, and its limit has no meaning to set.
    if (bandwidth < 0) {
        _log.debug(QStringLiteral("No video budget"));
        return true;
    }
    // An unchanged pair returns here, so the attach step at the end runs only after the camera has
    // accepted new values.
    if (bandwidth == _camera->bandwidth() && quality == _camera->quality()) {
        _log.debug(QStringLiteral("No change"));
        return true;
    }
    if (!_camera->setQuality(bandwidth, quality)) {
        logFailure(Failure::DeviceRefused,
                   QStringLiteral("the camera refused bw=%1Bps, quality=%2").arg(bandwidth).arg(quality),
                   QStringLiteral("VideoComponent.updateCameraQuality"));
        return false;
    }
    // A camera that was kept off the stream for want of bandwidth comes back,
    // unless the visitor muted it or the budget leaves no room for video.
    if (_publishStream && !_publishCameraAttached && !videoMuted() && !noVideoBudget()) {
        attachCamera(true);
        // Beyond attaching, this records the unmuted state in the call settings, if there are any,
        // and raises the mute notification.
        setMuteVideo(false);
    }
    return true;
}

// --- The bandwidth cap -------------------------------------------------------

void VideoComponent::applyBandwidthCaps()
{
    // Splits the total cap between speech and video, speech first. If the chosen speech quality
    // costs 4000 Bps, a cap of 20000 leaves 16000 for video, while a cap of 4000 leaves 0 and so
    // becomes NO_VIDEO_BUDGET. A cap of 0 means no limit: the requested speech quality stands and
    // video is uncapped.
    const int cap = _settings.maxBandwidth();
    _log.info(QStringLiteral("applyBandwidthCaps: total max={0}Bps"), {cap});
    // The old values are kept so that the camera and the microphone are reconfigured only when
    // their own share changed.
    const int videoBefore = _settings.videoMaxBandwidth();
    const int audioBefore = _settings.audioQualityApplied();
    int audioQuality = _settings.audioQuality();
    int videoBudget = SwfSettings::UNCAPPED;
    if (cap != 0) {
        // Lowers the speech quality until it fits the cap. Quality 0 is the floor and is used even
        // if it costs more than the cap.
        while (audioQuality > 0 && SwfSettings::AUDIO_BANDWIDTHS.at(static_cast<std::size_t>(audioQuality)) > cap)
            --audioQuality;
        videoBudget = cap - SwfSettings::AUDIO_BANDWIDTHS.at(static_cast<std::size_t>(audioQuality));
        // What the speech leaves is no room for video: none goes out, rather
        // than a limit of nothing (0 would read as no cap) or below nothing.
        if (videoBudget <= 0)
            videoBudget = SwfSettings::NO_VIDEO_BUDGET;
    }
    // Both results must be stored before the calls below, because applyCameraSettings and
    // applyMicrophoneSettings read them from the settings. The requested audio quality stays
    // untouched, so a higher cap can restore it later.
    _settings.setAudioQualityApplied(audioQuality);
    _settings.setVideoMaxBandwidth(videoBudget);
    _log.info(QStringLiteral("video={0}Bps audio={1}Bps"),
              {videoBudget, SwfSettings::AUDIO_BANDWIDTHS.at(static_cast<std::size_t>(audioQuality))});
    if (videoBudget != videoBefore)
        applyCameraSettings();
    if (audioQuality != audioBefore)
        applyMicrophoneSettings();
}

bool VideoComponent::setMaxBandwidth(int maxBytesPerSec)
{
    // 0 is accepted and removes the cap.
    if (maxBytesPerSec < 0)
        return false;
    _log.debug(QStringLiteral("setMaxBandwidth maxBytesPerSec={0}"), {maxBytesPerSec});
    _settings.setMaxBandwidth(maxBytesPerSec);
    applyBandwidthCaps();
    return true;
}

// --- Camera setters ----------------------------------------------------------

bool VideoComponent::setCameraResolution(int resolutionIndex)
{
    if (!SwfSettings::isResolutionIndex(resolutionIndex))
        return false;
    const Resolution& row = SwfSettings::RESOLUTIONS.at(static_cast<std::size_t>(resolutionIndex));
    _log.debug(QStringLiteral("setCameraResolution resolutionIndex={0} => \"{1}\""),
               {resolutionIndex, QString(row.name)});
    if (!_camera)
        return true;
    const int appliedBefore = _settings.resolutionIndexApplied();
    applyCameraResolution(resolutionIndex);
    // The requested row is stored even when the camera only took a lower one. If row 2 is asked
    // for and row 1 fits, the settings hold 2 as requested and 1 as applied, and the next camera
    // is tried from row 2 again.
    _settings.setResolutionIndex(resolutionIndex);
    if (_settings.resolutionIndexApplied() != appliedBefore) {
        raisePipChanged();
        if (_publishStream)
            fireOnResolutionChanged();
    }
    return true;
}

bool VideoComponent::setCameraMaxFps(int maxFps)
{
    _log.debug(QStringLiteral("setCameraMaxFps maxFps={0}"), {maxFps});
    // Stored first, because applyCameraResolution reads the highest rate from the settings. The
    // search restarts at the requested row, not the applied one, so a row given up earlier gets
    // another chance.
    _settings.setMaxFps(maxFps);
    if (_camera)
        applyCameraResolution(_settings.resolutionIndex());
    return true;
}

bool VideoComponent::setCameraVideoQuality(int quality)
{
    if (quality < 0 || quality > SwfSettings::MAX_VIDEO_QUALITY)
        return false;
    _log.debug(QStringLiteral("setCameraVideoQuality={0}"), {quality});
    // The camera's present bandwidth is passed back in, so only the quality changes. A refusal
    // returns before the setting is stored; without a camera the value is just kept for
    // applyCameraSettings.
    if (_camera && !_camera->setQuality(_camera->bandwidth(), quality)) {
        logFailure(Failure::DeviceRefused, QStringLiteral("the camera refused quality=%1").arg(quality),
                   QStringLiteral("VideoComponent.setCameraVideoQuality"));
        return false;
    }
    _settings.setVideoQuality(quality);
    return true;
}

// --- Microphone --------------------------------------------------------------

void VideoComponent::getMicrophone()
{
    _log.debug(QStringLiteral("enhancedMicrophone is {0}"),
               {_devices.hasEnhancedMicrophone() ? QStringLiteral("not null") : QStringLiteral("null")});
    // The publisher must let go of the microphone before it is retired. The new one is neither
    // configured nor attached here, and may be null.
    if (_publisher && _microphone && _publisher->pipeline().microphone() == _microphone.get())
        _publisher->attachMicrophone(nullptr);
    retire(_microphone.release());
    _microphone = _devices.openDefaultMicrophone();
}

void VideoComponent::applyMicrophoneSettings()
{
    if (!_microphone)
        return;
    // The chain stops at the first refusal, so later settings in it are then not attempted; echo
    // suppression is set either way. The quality used is the one that fits the bandwidth cap, not
    // the one requested.
    const bool applied = _microphone->setCodec(media::SpeechEncoding::Codec::Speex) &&
                         _microphone->setSilenceLevel(0) &&
                         _microphone->setEncodeQuality(_settings.audioQualityApplied()) &&
                         _microphone->setGain(_settings.microphoneGain());
    _microphone->setEchoSuppression(_settings.useEchoSuppression());
    if (!applied)
        logFailure(Failure::DeviceRefused, QStringLiteral("the microphone refused its settings"),
                   QStringLiteral("VideoComponent.applyMicrophoneSettings"));
}

bool VideoComponent::setMicrophoneVolume(int volume, int boost)
{
    if (volume < 0 || volume > 100 || boost < 0 || boost > 100)
        return false;
    // Volume covers gains from 0 to 50 and boost the range above that; any boost overrides the
    // volume. Volume 80 without boost gives 40, while boost 30 gives 50 + 15 = 65 at any volume.
    const double gain = boost > 0 ? 50 + boost / 2.0 : volume / 2.0;
    if (_microphone) {
        _log.debug(QStringLiteral("setMicrophoneVolume volume={0} boost={1} => gain={2}"),
                   {volume, boost, util::shorten(gain)});
        if (!_microphone->setGain(gain)) {
            logFailure(Failure::DeviceRefused, QStringLiteral("the microphone refused gain=%1").arg(gain),
                       QStringLiteral("VideoComponent.setMicrophoneVolume"));
            return false;
        }
    }
    // Reached only if the microphone took the gain or there is none; applyMicrophoneSettings uses
    // the stored value for a microphone opened later.
    _settings.setMicrophoneGain(gain);
    return true;
}

bool VideoComponent::setMicrophoneEchoSuppression(bool enable)
{
    if (_microphone) {
        _log.debug(QStringLiteral("setMicrophoneEchoSuppression enable={0}"), {enable});
        _microphone->setEchoSuppression(enable);
    }
    _settings.setUseEchoSuppression(enable);
    return true;
}

bool VideoComponent::setMicrophoneAudioQuality(int quality)
{
    if (!SwfSettings::isAudioQuality(quality))
        return false;
    _log.debug(QStringLiteral("setMicrophoneAudioQuality quality={0}"), {quality});
    _settings.setAudioQuality(quality);
    // Goes through the cap because speech and video share it: the new quality may be lowered to
    // fit, and the video budget may shift with it.
    applyBandwidthCaps();
    return true;
}

// --- Playback ----------------------------------------------------------------

bool VideoComponent::setSpeakerVolume(int volume)
{
    const double pan = _soundOutput ? _soundOutput->pan() : 0.0;
    _log.debug(QStringLiteral("setSpeakerVolume volume={0} panning={1}"), {volume, pan});
    if (_soundOutput)
        _soundOutput->setVolume(volume / 100.0);
    // Kept in percent, while the output takes 0.0 to 1.0; setMuteSpeakers needs this value to
    // restore the sound.
    _settings.setSpeakerVolume(volume);
    return true;
}

bool VideoComponent::setMuteSpeakers(bool mute)
{
    if (!_remoteStream)
        return false;
    if (_settings.callSettings())
        _settings.callSettings()->speakersMuted = mute;
    // Muting leaves the stored volume alone. At volume 70 the output goes to 0.0 and returns to
    // 0.7 on unmuting.
    if (_soundOutput)
        _soundOutput->setVolume(mute ? 0.0 : _settings.speakerVolume() / 100.0);
    return true;
}

// --- Mute state of the published stream --------------------------------------

bool VideoComponent::setMuteVideo(bool mute)
{
    if (!_publishStream)
        return false;
    // Unmuting without a video budget leaves the camera off the stream, yet the state below is
    // still recorded and announced as unmuted. updateCameraQuality checks the budget again before
    // it attaches the camera.
    if (mute)
        attachCamera(false);
    else if (!noVideoBudget())
        attachCamera(true);
    if (_settings.callSettings())
        _settings.callSettings()->videoMuted = mute;
    fireOnVideoMuted(mute);
    return true;
}

bool VideoComponent::setMuteMicrophone(bool mute)
{
    if (!_publishStream)
        return false;
    if (_settings.callSettings())
        _settings.callSettings()->microphoneMuted = mute;
    if (_publisher) {
        media::Microphone* wanted = mute ? nullptr : _microphone.get();
        // Attaches only on a real change, so repeating the same mute state does not disturb the
        // pipeline. When unmuting, the sound output's echo reference goes along with the
        // microphone; without an output it is empty.
        if (_publisher->pipeline().microphone() != wanted)
            _publisher->attachMicrophone(wanted, _soundOutput ? _soundOutput->echoReference()
                                                              : std::shared_ptr<media::EchoReference>());
    }
    return true;
}

// --- Self view ---------------------------------------------------------------

bool VideoComponent::setPipPosition(int position)
{
    _log.debug(QStringLiteral("setPipPosition position={0}"), {position});
    // Stored before the event is raised, since raisePipChanged reads the position from the
    // settings.
    _settings.setPipPosition(position);
    raisePipChanged();
    return true;
}

} // namespace kivora::videovisit
