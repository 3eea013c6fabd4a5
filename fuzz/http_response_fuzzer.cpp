// Fuzz target: the response reader and the body framing, fed through a real
// loopback connection. The input is what the peer sends; the client reads
// the status lines, headers and bodies of two pipelined requests (a GET and
// a HEAD) without its retries, so each input is one pass.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "net/http/http_client.h"
#include "net/socket/tcp_socket.h"

namespace {

class OnePassClient : public cc::HTTPClient {
 public:
  void ReadResponse() override {
    if (sentQueue.empty()) throw Exception(cc::SocketError(), "No request sent");
    if (state == Complete) state = Idle;
    ReadStatusAndHeaders();
  }
  CCString Receive() override { return HTTP::Receive(); }
  int Receive(char* buffer, int length) override { return HTTP::Receive(buffer, length); }
};

cc::TCPSocket& Listener(int& port) {
  static cc::TCPSocket* listener = [] {
    auto* socket = new cc::TCPSocket();
    socket->AddRef();
    socket->Listen(0, "127.0.0.1");
    return socket;
  }();
  static int listening_port = [] {
    int p = 0;
    listener->GetLocalAddress(&p);
    return p;
  }();
  port = listening_port;
  return *listener;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // stays inside the socket buffers: no reader on the other side
  int port = 0;
  cc::TCPSocket& listener = Listener(port);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/f";

  OnePassClient client;
  client.receiveTimeoutMs = 2000;
  client.Request("GET", url.c_str());
  client.Request("HEAD", url.c_str());
  CCSharedPtr<cc::TCPSocket> peer(new cc::TCPSocket(listener.Accept()));
  peer->Send(data, size);
  peer->ShutdownSend();

  try {
    CCString first = client.Body();
    if (first.GetLength() != client.GetBodyReceived()) std::abort();
    client.WaitForHeaders();
    CCString second;
    for (int guard = 0; guard < 100000; ++guard) {
      CCString piece = client.Receive();
      if (piece.IsEmpty()) break;
      second.Append(piece);
    }
  } catch (const std::exception&) {
    // Malformed input ends in one of the library's exceptions; that is fine.
  }
  client.Close();
  peer->Close();
  return 0;
}
