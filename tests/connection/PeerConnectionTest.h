#pragma once

// A TCP client connected to a scripted peer, with its statuses and OnDisconnected logged in order.

#include "connection/IdTCPClient.h"
#include "socket/IdIOHandler.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class PeerConnectionTest : public ::testing::Test {
protected:
    PeerConnectionTest()
    {
        client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { log.push_back(text); };
        client.OnDisconnected = [this](TIdComponent*) { log.push_back("OnDisconnected"); };
    }

    // Connects to a peer that plays `script`; the log then starts empty.
    void Connect(ScriptedPeer::Script script)
    {
        peer.Add(std::move(script));
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.Connect();
        log.clear();
    }

    // Waits, reading nothing, until bytes or the peer's close can be read.
    void WaitForPeer() { ASSERT_TRUE(client.IOHandler()->WaitReadable(10000)); }

    ScriptedPeer peer;
    std::vector<std::string> log;
    TIdTCPClient client;
};
