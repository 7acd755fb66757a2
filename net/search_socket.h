// CSearchSocket: the UDP socket a search goes out on; it reads each answer whole and
// hands it, with its sender, to whoever runs the search.
#pragma once

#include "platform/socket.h"
#include "platform/string.h"

#include <cstddef>

class CSearchListener {
public:
    // pAnswer holds nLength bytes and one zero byte behind them.
    virtual void OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender) = 0;

protected:
    ~CSearchListener() = default;
};

class CSearchSocket : public CAsyncSocket {
public:
    // The largest answer read; a longer datagram is a failed read and is dropped.
    static constexpr int kMaxAnswerBytes = 4096;

    explicit CSearchSocket(CSearchListener& listener) : m_listener(listener) {}

protected:
    void OnReceive(int nErrorCode) override;

private:
    CSearchListener& m_listener;
};
