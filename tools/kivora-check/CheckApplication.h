// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include "log/CustomTarget.h"
#include "videovisit/VisitApplication.h"

namespace kivora::check {

// The application as the media component of a check sees it: server logging
// goes through the check's own log target's function log, as in the client.
class CheckApplication final : public videovisit::VisitApplication {
public:
    // Both are observed and must outlive the application.
    CheckApplication(const runtime::AppInfo& info, log::CustomTarget& target) : _info(info), _target(target) {}

    void logViewEnter() override {}
    void setFunctionLogging(log::LogThreshold threshold, LogFunction function) override
    {
        _target.setMinFunctionLevel(threshold);
        _target.setLogFunction(std::move(function));
    }
    const runtime::AppInfo& applicationDescriptor() const override { return _info; }

private:
    const runtime::AppInfo& _info;
    log::CustomTarget& _target;
};

} // namespace kivora::check
