#pragma once
// What the settings need from an open connection: the name of its local
// address, the host name of last resort when the system has none. The
// connection answers it once connected; until then nothing does.

class StrBuf;

class ConnectionAddress {
public:
    virtual ~ConnectionAddress() = default;

    // The local address's name by reverse lookup, else its numeric form;
    // false (out left empty) while there is no connection.
    virtual bool LocalAddressName(StrBuf* out) = 0;
};
