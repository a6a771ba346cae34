#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
"""A settings service on spyne, a SOAP server we did not write.

Serves the settings operation with nested records and bare repeated elements;
spyne qualifies every child element (elementFormDefault="qualified").

    spyne_settings_service.py --port N [--no-visit]

Prints "listening on http://127.0.0.1:PORT/" once it accepts requests; the
WSDL is at /mobile/KivoraMobileSettingsService?wsdl. Login "ann.visitor",
password "open-sesame"; anything else gets a SOAP fault.
"""

import argparse
import datetime
import logging
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from spyne import (Application, Boolean, ComplexModel, DateTime, Fault, Integer,
                   ServiceBase, Unicode, rpc)
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

TNS = "http://spyne.settings.kivora.example/"
PORT_TYPE = "KivoraMobileSettingsServicePort"
LOGIN = "ann.visitor"
PASSWORD = "open-sesame"
STARTED = datetime.datetime.now(datetime.timezone.utc)


class Message(ComplexModel):
    __namespace__ = TNS
    _type_info = [("fromStart", Boolean), ("message", Unicode), ("timeOffset", Integer)]


class VisitationInfo(ComplexModel):
    __namespace__ = TNS
    _type_info = [
        ("endTime", DateTime), ("endTimeString", Unicode), ("inmateName", Unicode),
        ("serverTimezone", Unicode), ("startTime", DateTime), ("startTimeString", Unicode),
        ("visitationId", Integer),
    ]


class CurrentVisitationInfo(VisitationInfo):
    __namespace__ = TNS
    _type_info = [
        ("checkedIn", Boolean), ("endOffset", Integer),
        ("messages", Message.customize(max_occurs="unbounded")),
        ("playName", Unicode), ("publishName", Unicode), ("serverMrl", Unicode),
        ("startOffset", Integer), ("stopped", Boolean), ("suspended", Boolean),
    ]


class AudioVideoSettings(ComplexModel):
    __namespace__ = TNS
    _type_info = [
        ("cameraMaxFpsSet", Integer), ("cameraResolutionSet", Integer),
        ("cameraVideoQualitySet", Integer), ("maxBandwidthSet", Integer),
        ("microphoneAudioQualitySet", Integer), ("microphoneBoostSet", Integer),
        ("microphoneEchoSuppressionEnable", Boolean), ("microphoneVolumeSet", Integer),
        ("pipPositionSet", Integer), ("speakerVolumeSet", Integer),
    ]


class KivoraMobileSettings(ComplexModel):
    __namespace__ = TNS
    _type_info = [
        ("audioVideoSettings", AudioVideoSettings),
        ("currentVisit", CurrentVisitationInfo),
        ("futureVisits", VisitationInfo.customize(max_occurs="unbounded")),
        ("returnStatus", Unicode),
    ]


WITH_VISIT = True


def visit_settings():
    now = datetime.datetime.now(datetime.timezone.utc)
    start = STARTED + datetime.timedelta(seconds=300)
    end = start + datetime.timedelta(seconds=1800)
    settings = KivoraMobileSettings(returnStatus="OK")
    settings.audioVideoSettings = AudioVideoSettings(
        cameraMaxFpsSet=24, cameraResolutionSet=1, cameraVideoQualitySet=70, maxBandwidthSet=48000,
        microphoneAudioQualitySet=6, microphoneBoostSet=40, microphoneEchoSuppressionEnable=False,
        microphoneVolumeSet=60, pipPositionSet=2, speakerVolumeSet=85)
    settings.futureVisits = [
        VisitationInfo(visitationId=902, inmateName="Robin Spyne", startTimeString="Tomorrow 9:00",
                       endTimeString="Tomorrow 9:30"),
        VisitationInfo(visitationId=903, inmateName="Robin Spyne", startTimeString="Friday 9:00",
                       endTimeString="Friday 9:30"),
    ]
    if WITH_VISIT:
        settings.currentVisit = CurrentVisitationInfo(
            visitationId=901, inmateName="Robin Spyne", serverTimezone="Europe/Berlin",
            startTime=start, endTime=end, startTimeString="10:05", endTimeString="10:35",
            startOffset=int((start - now).total_seconds()), endOffset=int((end - now).total_seconds()),
            checkedIn=True, suspended=False, stopped=False,
            serverMrl="rtmp://127.0.0.1:1935/spyne", publishName="visitor-901", playName="facility-901",
            messages=[Message(fromStart=True, message="Welcome from spyne", timeOffset=0),
                      Message(fromStart=False, message="Second message", timeOffset=60)])
    return settings


class KivoraMobileSettingsService(ServiceBase):
    __service_name__ = "KivoraMobileSettingsService"
    __port_types__ = [PORT_TYPE]

    @rpc(Unicode, Unicode, _returns=KivoraMobileSettings, _port_type=PORT_TYPE)
    def getKivoraSettings(ctx, visitorLogin, visitorPassword):
        if visitorLogin != LOGIN or visitorPassword != PASSWORD:
            raise Fault(faultcode="Server", faultstring="invalid login")
        return visit_settings()


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    global WITH_VISIT
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-visit", action="store_true", help="answer without a current visit")
    args = parser.parse_args()
    WITH_VISIT = not args.no_visit
    logging.basicConfig(level=logging.ERROR)
    application = Application([KivoraMobileSettingsService], tns=TNS, name="KivoraMobileSettingsService",
                              in_protocol=Soap11(validator="lxml"), out_protocol=Soap11())
    server = make_server("127.0.0.1", args.port, WsgiApplication(application), handler_class=QuietHandler)
    print("listening on http://127.0.0.1:%d/" % server.server_port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
