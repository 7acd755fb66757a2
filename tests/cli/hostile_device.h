// A gateway that misbehaves on purpose, over real sockets in the test's network namespace:
// it answers the search with answers of its choosing, paced so that none is dropped, and
// answers each request by its script: text at once or dripped, a flood of zero bytes,
// silence, a close or a reset.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DeviceReply {
    enum class End { Stay, Close, Reset };
    std::string strText;
    // One byte every nDripMs instead of all at once.
    int nDripMs = 0;
    // Behind the text, zero bytes until the client goes (at most 256 MiB).
    bool bZeroFlood = false;
    End end = End::Stay;
};

class CHostileDevice {
public:
    CHostileDevice();
    ~CHostileDevice();
    CHostileDevice(const CHostileDevice&) = delete;
    CHostileDevice& operator=(const CHostileDevice&) = delete;

    // What follows "http://" in this device's own answer.
    std::string GetDeviceUrl() const;
    // Sent for every search, in order, from 127.0.0.1; the device's own answer comes last.
    std::vector<std::string> m_answersBefore;
    // The reply to the nth request (from 0) for the action ("GET" or the SOAP action);
    // the well-behaved gateway's when it returns nothing.
    std::function<std::unique_ptr<DeviceReply>(const std::string& action, int nCall)> m_replyFor;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
