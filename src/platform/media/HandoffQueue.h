// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kivora::media {

// Hands items from producer threads to one consumer object's thread. A push
// beyond the capacity drops the oldest item and counts it. The consumer gets
// one queued wake-up per batch and takes what is there.
template <typename T>
class HandoffQueue {
public:
    explicit HandoffQueue(size_t capacity) : _capacity(capacity < 1 ? 1 : capacity) {}

    // wake runs on target's thread. The target calls close() before it goes away.
    void setReceiver(QObject* target, std::function<void()> wake)
    {
        std::lock_guard lock(_mutex);
        _target = target;
        _wake = std::move(wake);
        if (_target && !_items.empty())
            postWake();
    }

    // After close() returns no wake-up is posted any more; pushes are discarded.
    void close()
    {
        std::lock_guard lock(_mutex);
        _target = nullptr;
        _wake = nullptr;
        _items.clear();
    }

    // Any thread.
    void push(T item)
    {
        std::lock_guard lock(_mutex);
        if (!_target)
            return;
        if (_items.size() >= _capacity) {
            _items.pop_front();
            ++_dropped;
        }
        _items.push_back(std::move(item));
        postWake();
    }

    std::vector<T> takeAll()
    {
        std::lock_guard lock(_mutex);
        _wakePending = false;
        std::vector<T> out(std::make_move_iterator(_items.begin()), std::make_move_iterator(_items.end()));
        _items.clear();
        return out;
    }

    // Items waiting; any thread.
    size_t size() const
    {
        std::lock_guard lock(_mutex);
        return _items.size();
    }

    quint64 dropped() const
    {
        std::lock_guard lock(_mutex);
        return _dropped;
    }

private:
    void postWake()
    {
        if (_wakePending)
            return;
        _wakePending = true;
        QMetaObject::invokeMethod(_target, _wake, Qt::QueuedConnection);
    }

    mutable std::mutex _mutex;
    size_t _capacity;
    std::deque<T> _items;
    QObject* _target = nullptr;
    std::function<void()> _wake;
    bool _wakePending = false;
    quint64 _dropped = 0;
};

} // namespace kivora::media
