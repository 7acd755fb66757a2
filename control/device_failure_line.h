// The line that tells the user how an exchange with the device failed, for every session
// that speaks HTTP to it.
#pragma once

#include "control/log_texts.h"
#include "net/device_socket.h"

inline const char* DeviceFailureLine(DeviceFailure nFailure)
{
    switch (nFailure) {
    case DeviceFailure::ConnectFailed:
        return LogText::kConnectFailed;
    case DeviceFailure::ReplyTooLarge:
        return LogText::kReplyTooLarge;
    case DeviceFailure::NoConnection:
    case DeviceFailure::ExchangeFailed:
        break;
    }
    return LogText::kConnectionFailed;
}
