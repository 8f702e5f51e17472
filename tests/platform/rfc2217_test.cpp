/*
 * Drives the Telnet COM port codec purely in memory: bytes go in through receive(), and the
 * Received it fills is checked for data, events and answer bytes. The codec object carries
 * negotiation and parsing state from one call to the next, so a test builds a new one wherever
 * earlier input must not count. The early tests cover option negotiation, with and without start()
 * called first, and the middle one pairs built commands with their replies. The later tests cut
 * the same wire bytes at different places and expect the same result, then check that unusable
 * subnegotiations leave the data around them intact.
 */
#include "platform/rfc2217.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::rfc2217;
using Bytes = std::vector<uint8_t>;
constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

// Hands over the whole input in a single receive() call with an empty Received, so the result
// shows only what this input caused, while c keeps its state for a later call.
Received feed(Codec& c, const Bytes& in) {
  Received r;
  c.receive(in.data(), in.size(), r);
  return r;
}

TEST(Rfc2217Codec, OpensWithComPortBinaryAndSuppressGoAhead) {
  Codec c;
  // Binary (0) and suppress go-ahead (3) are requested for both directions, the COM port option
  // (44) only as WILL. Sending the request does not make the port active; that takes the server's
  // DO 44.
  EXPECT_EQ(c.start(), (Bytes{IAC, WILL, 44, IAC, WILL, 0, IAC, WILL, 3, IAC, DO, 0, IAC, DO, 3}));
  EXPECT_FALSE(c.comPortActive());
}

// The server's side of the negotiation, after our opening: what we answer, what we report.
TEST(Rfc2217Codec, NegotiationFromTheServer) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes answer;
    std::vector<Event> events;
    bool active;
  };
  const Case cases[] = {
      {"accepts what we asked: no answer",
       {IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 3},
       {},
       {{Event::ComPortAccepted}},
       true},
      {"refuses the com port", {IAC, DONT, 44}, {}, {{Event::ComPortRefused}}, false},
      {"an option we do not do is refused politely",
       {IAC, DO, 1, IAC, DO, 24},
       {IAC, WONT, 1, IAC, WONT, 24},
       {},
       false},
      {"the server offers echo: no", {IAC, WILL, 1}, {IAC, DONT, 1}, {}, false},
      {"a repeated DO is not answered again", {IAC, DO, 44, IAC, DO, 44}, {}, {{Event::ComPortAccepted}}, true},
      {"withdrawn after agreement: acknowledged",
       {IAC, DO, 44, IAC, DONT, 44},
       {IAC, WONT, 44},
       {{Event::ComPortAccepted}, {Event::ComPortRefused}},
       false},
      {"he stops binary: acknowledged once", {IAC, WILL, 0, IAC, WONT, 0, IAC, WONT, 0}, {IAC, DONT, 0}, {}, false},
  };
  for (const Case& k : cases) {
    Codec c;
    // With the opening already sent, a DO or WILL for a requested option is an agreement and gets
    // no answer; answering it could make both ends acknowledge each other forever.
    c.start();
    Received r = feed(c, k.in);
    EXPECT_EQ(r.answer, k.answer) << k.what;
    EXPECT_EQ(r.events, k.events) << k.what;
    EXPECT_TRUE(r.data.empty()) << k.what;
    EXPECT_EQ(c.comPortActive(), k.active) << k.what;
  }
}

// A server that speaks first (ser2net does) before our opening has been read.
TEST(Rfc2217Codec, ServerSpeaksFirst) {
  Codec c;
  // Without start() these are the server's own requests, so agreement has to be sent back. Seven
  // commands give six answers: DONT 1 asks for an option that is already off and stays unanswered.
  Received r = feed(c, {IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44});
  EXPECT_EQ(r.answer, (Bytes{IAC, DO, 3, IAC, WILL, 3, IAC, DONT, 1, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
  EXPECT_EQ(r.events, std::vector<Event>{{Event::ComPortAccepted}});
  EXPECT_TRUE(c.comPortActive());
}

TEST(Rfc2217Codec, CommandsAndTheirReplies) {
  struct Case {
    Bytes sent;
    Bytes reply;
    Event event;
  };
  // A reply carries the command code plus 100, and the event reports it without the 100. Baud
  // rates travel as four bytes, high byte first: 0x04B0 is 4 * 256 + 176 = 1200.
  const Case cases[] = {
      {setBaudrate(1200), {IAC, SB, 44, 101, 0, 0, 0x04, 0xB0, IAC, SE}, {Event::Reply, SetBaudrate, 1200}},
      {setBaudrate(9600), {IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}, {Event::Reply, SetBaudrate, 9600}},
      // A server that runs at another speed says so in its reply.
      {setBaudrate(2400), {IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}, {Event::Reply, SetBaudrate, 9600}},
      {command(SetDatasize, 8), {IAC, SB, 44, 102, 8, IAC, SE}, {Event::Reply, SetDatasize, 8}},
      {command(SetParity, kParityEven), {IAC, SB, 44, 103, 3, IAC, SE}, {Event::Reply, SetParity, 3}},
      {command(SetStopsize, kStopTwo), {IAC, SB, 44, 104, 2, IAC, SE}, {Event::Reply, SetStopsize, 2}},
      {command(SetControl, kDtrOn), {IAC, SB, 44, 105, 8, IAC, SE}, {Event::Reply, SetControl, 8}},
      {command(PurgeData, kPurgeReceived), {IAC, SB, 44, 112, 1, IAC, SE}, {Event::Reply, PurgeData, 1}},
  };
  for (const Case& k : cases) {
    // Seven is the shortest command: four bytes of header, one value byte, then IAC SE. Stopping
    // here keeps the iterator arithmetic below inside the vector.
    ASSERT_GE(k.sent.size(), 7u);
    EXPECT_EQ((Bytes(k.sent.begin(), k.sent.begin() + 4)), (Bytes{IAC, SB, 44, k.event.command}));
    EXPECT_EQ((Bytes(k.sent.end() - 2, k.sent.end())), (Bytes{IAC, SE}));
    Codec c;
    Received r = feed(c, k.reply);
    EXPECT_EQ(r.events, std::vector<Event>{k.event});
    EXPECT_TRUE(r.data.empty());
  }
  // Spells out the command code as 1, since the loop compares it only with the codec's own
  // constant.
  EXPECT_EQ(setBaudrate(1200), (Bytes{IAC, SB, 44, 1, 0, 0, 0x04, 0xB0, IAC, SE}));
  // A value byte 255 is doubled inside the subnegotiation, both ways.
  EXPECT_EQ(setBaudrate(0xFF), (Bytes{IAC, SB, 44, 1, 0, 0, 0, IAC, IAC, IAC, SE}));
  Codec c;
  // Of the three IACs in a row, the first two are the value 255 and the third belongs to the
  // closing IAC SE.
  EXPECT_EQ(feed(c, {IAC, SB, 44, 101, 0, 0, 0, IAC, IAC, IAC, SE}).events,
            (std::vector<Event>{{Event::Reply, SetBaudrate, 255}}));
}

// A clock upload frame carries eight 0xFF bytes: every split must give the same bytes.
TEST(Rfc2217Codec, IacDoublingSurvivesEverySplit) {
  const Bytes frame = {0x0C, 0x30, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3A, 0xFF};
  Bytes wire;
  for (uint8_t b : frame) escape(b, wire);
  // Nine of the 13 frame bytes are 0xFF, so the wire form has 22.
  EXPECT_EQ(wire.size(), frame.size() + 9);
  // Both cuts may fall at either end or coincide, so empty pieces are fed too. The three calls
  // share one Received, which therefore has to collect data across calls.
  for (size_t cut1 = 0; cut1 <= wire.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= wire.size(); ++cut2) {
      Codec c;
      Received r;
      c.receive(wire.data(), cut1, r);
      c.receive(wire.data() + cut1, cut2 - cut1, r);
      c.receive(wire.data() + cut2, wire.size() - cut2, r);
      ASSERT_EQ(r.data, frame) << "split at " << cut1 << " and " << cut2;
      ASSERT_TRUE(r.events.empty());
      ASSERT_TRUE(r.answer.empty());
    }
  }
}

// Line and modem state notifications in the middle of a frame, split at every byte.
TEST(Rfc2217Codec, NotificationsInterleavedWithData) {
  const Bytes wire = {0xAA, 0x30, IAC, SB,  44,   107, 0x30, IAC,  SE,  0x12,          IAC, IAC,
                      IAC,  SB,   44,  106, 0x60, IAC, SE,   0x01, IAC, 241 /* NOP */, 0x02};
  const Bytes data = {0xAA, 0x30, 0x12, 0xFF, 0x01, 0x02};
  const std::vector<Event> events = {{Event::Reply, NotifyModemstate, 0x30}, {Event::Reply, NotifyLinestate, 0x60}};
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    Codec c;
    Received r;
    // A cut of 0 stands for the whole input in one piece; used as the step itself it would never
    // advance i.
    for (size_t i = 0; i < wire.size(); i += cut ? cut : wire.size()) {
      size_t n = std::min(cut ? cut : wire.size(), wire.size() - i);
      c.receive(wire.data() + i, n, r);
    }
    EXPECT_EQ(r.data, data) << "pieces of " << cut;
    EXPECT_EQ(r.events, events) << "pieces of " << cut;
  }
}

TEST(Rfc2217Codec, ForeignOrOverlongSubnegotiationIsSkipped) {
  Codec c;
  Bytes in = {IAC, SB, 24, 0, 'x', 't', 'e', 'r', 'm', IAC, SE, 0x41, IAC, SB, 44, 101};
  // A baud rate reply has four value bytes; 40 more than fill it. No event may come of it, yet the
  // codec must still find the closing IAC SE, or 0x42 would be lost.
  in.insert(in.end(), 40, 0x00);
  in.insert(in.end(), {IAC, SE, 0x42});
  Received r = feed(c, in);
  EXPECT_EQ(r.data, (Bytes{0x41, 0x42}));
  EXPECT_TRUE(r.events.empty());
}

}  // namespace
