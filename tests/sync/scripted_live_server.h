// A live-channel server for tests whose every connection follows a script: greet and stay open,
// accept then close, accept then drop, answer without the subprotocol, or never answer the
// upgrade. It records each TCP connection, each upgrade request's headers and each text frame a
// client sends, with the time it arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace noteloom::testing {

class ScriptedLiveServer {
 public:
  enum class Mode {
    kGreet,            // accept, send the script's frames, then record until the client leaves
    kAcceptThenClose,  // accept and send a close frame at once
    kAcceptThenDrop,   // accept and drop TCP without a closing handshake
    kNoSubprotocol,    // accept without selecting the subprotocol
    kSilent,           // read the upgrade request and never answer
  };
  struct Upgrade {
    std::string target, authorization, protocol, device;
  };
  struct Frame {
    std::string text;
    std::chrono::steady_clock::time_point at;
  };

  // Connection n follows modes[min(n, size - 1)].
  ScriptedLiveServer(std::vector<Mode> modes, std::vector<std::string> frames = {})
      : modes_(std::move(modes)), frames_(std::move(frames)) {
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ScriptedLiveServer() {
    io_.stop();
    thread_.join();
  }

  std::string base_url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

  std::vector<std::chrono::steady_clock::time_point> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  std::vector<Upgrade> upgrades() const {
    std::lock_guard lock(mutex_);
    return upgrades_;
  }
  std::vector<Frame> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  using tcp = boost::asio::ip::tcp;
  static constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(kTuple);
      if (ec) co_return;
      Mode mode;
      {
        std::lock_guard lock(mutex_);
        mode = modes_[std::min(connections_.size(), modes_.size() - 1)];
        connections_.push_back(std::chrono::steady_clock::now());
      }
      boost::asio::co_spawn(io_, serve(std::move(socket), mode), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(tcp::socket socket, Mode mode) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    if (auto [ec, n] = co_await beast::http::async_read(socket, buffer, request, kTuple); ec) co_return;
    {
      std::lock_guard lock(mutex_);
      upgrades_.push_back({std::string(request.target()),
                           std::string(request[beast::http::field::authorization]),
                           std::string(request[beast::http::field::sec_websocket_protocol]),
                           std::string(request["X-Noteloom-Device"])});
    }
    if (mode == Mode::kSilent) {
      char sink[256];
      for (;;) {
        auto [ec, n] = co_await socket.async_read_some(boost::asio::buffer(sink), kTuple);
        if (ec) co_return;
      }
    }
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.set_option(websocket::stream_base::decorator([mode](websocket::response_type& response) {
      if (mode != Mode::kNoSubprotocol)
        response.set(beast::http::field::sec_websocket_protocol, "noteloom-live-v1");
    }));
    if (auto [ec] = co_await ws.async_accept(request, kTuple); ec) co_return;
    if (mode == Mode::kAcceptThenClose) {
      co_await ws.async_close(websocket::close_code::normal, kTuple);
      co_return;
    }
    if (mode == Mode::kAcceptThenDrop) {
      boost::system::error_code ignored;
      ws.next_layer().close(ignored);
      co_return;
    }
    for (const auto& frame : frames_) {
      if (auto [ec, n] = co_await ws.async_write(boost::asio::buffer(frame), kTuple); ec) co_return;
    }
    for (;;) {
      beast::flat_buffer incoming;
      auto [ec, n] = co_await ws.async_read(incoming, kTuple);
      if (ec) co_return;
      std::lock_guard lock(mutex_);
      received_.push_back({beast::buffers_to_string(incoming.data()), std::chrono::steady_clock::now()});
    }
  }

  std::vector<Mode> modes_;
  std::vector<std::string> frames_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> connections_;
  std::vector<Upgrade> upgrades_;
  std::vector<Frame> received_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_{io_, tcp::v4()};
  std::thread thread_;
};

}  // namespace noteloom::testing
