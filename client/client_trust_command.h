#pragma once
// The local "trust" command: shows, adds or removes the server's key in the
// trust file. Never sent to the server: its options are the variables and
// positional values set for the next message.

class Client;
class ClientUser;

void RunTrustCommand(Client* client, ClientUser* user);
