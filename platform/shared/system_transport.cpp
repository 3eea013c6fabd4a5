/*
 * Supplies the SocketTransport that CurrentTransport answers when no replacement is installed.
 * Each call goes to the free function of the same name with its arguments and result unchanged, so
 * a failure and the thread's last socket error reach the caller just as that function left them.
 * The adapter holds no state of its own, so one instance serves all callers.
 */
#include "platform/sockets.h"

namespace platform {
namespace {

namespace ps = sockets;

// The free functions behind the transport interface: those of the side that
// is linked, the same adapter for every side.
class SystemTransport final : public SocketTransport {
 public:
  // The ps:: qualifier matters in these methods: an unqualified call would find the member of the
  // same name first and recurse without end.
  int64_t OpenStream() override { return ps::OpenStream(); }
  int Close(int64_t socket) override { return ps::Close(socket); }
  int Abort(int64_t socket) override { return ps::Abort(socket); }
  int SetNonBlocking(int64_t socket, bool on) override { return ps::SetNonBlocking(socket, on); }
  int SetNoDelay(int64_t socket, bool on) override { return ps::SetNoDelay(socket, on); }
  int SetReuseAddress(int64_t socket, bool on) override { return ps::SetReuseAddress(socket, on); }
  int SetSendTimeout(int64_t socket, int milliseconds) override {
    return ps::SetSendTimeout(socket, milliseconds);
  }
  int SetReceiveTimeout(int64_t socket, int milliseconds) override {
    return ps::SetReceiveTimeout(socket, milliseconds);
  }
  int Connect(int64_t socket, const ps::Address& peer) override { return ps::Connect(socket, peer); }
  int Bind(int64_t socket, const ps::Address& local) override { return ps::Bind(socket, local); }
  int Listen(int64_t socket, int backlog) override { return ps::Listen(socket, backlog); }
  int64_t Accept(int64_t socket, ps::Address* peer) override { return ps::Accept(socket, peer); }
  int Shutdown(int64_t socket, ps::Direction direction) override { return ps::Shutdown(socket, direction); }
  int64_t Send(int64_t socket, const void* data, size_t length) override {
    return ps::Send(socket, data, length);
  }
  int64_t SendGather(int64_t socket, const ps::Piece* pieces, int count) override {
    return ps::SendGather(socket, pieces, count);
  }
  int64_t Receive(int64_t socket, void* buffer, size_t size) override {
    return ps::Receive(socket, buffer, size);
  }
  int BytesWaiting(int64_t socket, int* count) override { return ps::BytesWaiting(socket, count); }
  int PendingError(int64_t socket, int* code) override { return ps::PendingError(socket, code); }
  int LocalAddress(int64_t socket, ps::Address* local) override { return ps::LocalAddress(socket, local); }
  int Wait(int64_t socket, bool for_writing, uint32_t milliseconds) override {
    return ps::Wait(socket, for_writing, milliseconds);
  }
  bool Resolve(const char* host, uint16_t port, ps::Address* address) override {
    return ps::Resolve(host, port, address);
  }
};

}  // namespace

template <>
SocketTransport& Service<SocketTransport>::Default() {
  // Built at the first call, so it is ready even when another file's static initialisation asks
  // for it, and built once even if threads race here. Callers get a reference and must not delete
  // it.
  static SystemTransport transport;
  return transport;
}

}  // namespace platform
