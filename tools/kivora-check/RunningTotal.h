// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QPointer>

#include <array>
#include <cstddef>
#include <functional>

namespace kivora::check {

// Counts that run over a visit although the objects that count them come and
// go: a published or played stream with its pipeline is replaced at each
// republish, replay and reconnection, and starts counting from 0. The total
// is what the streams before counted, as last read, plus the current one.
// Read the streams once more before they go (update() while they are still
// alive), or the counts since the last update are lost with them.
template <typename Stream, typename Pipeline, std::size_t N>
class RunningTotal {
public:
    using Counts = std::array<double, N>;
    using Reader = std::function<Counts(Stream& stream, Pipeline& pipeline)>;

    explicit RunningTotal(Reader read) : _read(std::move(read)) {}

    // Follows stream and pipeline (null: none now) and returns the total.
    Counts update(Stream* stream, Pipeline* pipeline)
    {
        const bool alive = _stream && _pipeline;
        if (_stream.data() != stream || _pipeline.data() != pipeline || (_tracked && !alive)) {
            if (alive)
                _last = _read(*_stream, *_pipeline);
            for (std::size_t i = 0; i < N; ++i)
                _base[i] += _last[i];
            _last = {};
            _stream = stream;
            _pipeline = pipeline;
            _tracked = stream != nullptr && pipeline != nullptr;
        }
        if (_tracked && _stream && _pipeline)
            _last = _read(*_stream, *_pipeline);
        Counts total = _base;
        for (std::size_t i = 0; i < N; ++i)
            total[i] += _last[i];
        return total;
    }

private:
    Reader _read;
    QPointer<Stream> _stream;
    QPointer<Pipeline> _pipeline;
    bool _tracked = false;
    Counts _last{};
    Counts _base{};
};

} // namespace kivora::check
