/* Reference client for the launch benchmark: sends the same version request
 * as "q7vc -V" to 127.0.0.1:7999, reads the reply frame and exits. Nothing
 * else, so that its launch time is the floor q7vc is compared against;
 * except that with Q7PORT set to a numeric IPv4 "host:port" it first opens
 * and closes one TCP connection there, as q7vc's settings connection does. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#define SERVICE_PORT 7999
#define MAX_REPLY (64 * 1024 * 1024)
#define IO_TIMEOUT_SECONDS 10

static const char kPayload[] =
    "{\"version\":{\"versionfield\":{\"enforcement\":\"optional\",\"generalvalue\":\"default\"}}}";

static int fail(const char* what) {
    perror(what);
    return 1;
}

static int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return -1;
        }
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

static int readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        ssize_t n = recv(fd, data, size, 0);
        if (n <= 0) {
            return -1;
        }
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

/* The one extra connection q7vc makes to the version-control server. */
static void touchServer(void) {
    const char* port = getenv("Q7PORT");
    const char* colon = port ? strrchr(port, ':') : NULL;
    if (colon == NULL || colon - port >= 64) {
        return;
    }
    char host[64];
    memcpy(host, port, (size_t)(colon - port));
    host[colon - port] = '\0';
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)atoi(colon + 1));
    if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
        return;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        connect(fd, (const struct sockaddr*)&addr, sizeof addr);
        close(fd);
    }
}

int main(void) {
    touchServer();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail("socket");
    }
    struct timeval timeout = {IO_TIMEOUT_SECONDS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(SERVICE_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (const struct sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return fail("connect to 127.0.0.1:7999");
    }

    const uint32_t length = (uint32_t)(sizeof kPayload - 1);
    char frame[4 + sizeof kPayload];
    const uint32_t header = htonl(length);
    memcpy(frame, &header, 4);
    memcpy(frame + 4, kPayload, length);
    if (writeAll(fd, frame, 4 + length) != 0) {
        close(fd);
        return fail("send");
    }

    uint32_t replyHeader = 0;
    if (readAll(fd, (char*)&replyHeader, 4) != 0) {
        close(fd);
        return fail("read reply length");
    }
    const int32_t replyLength = (int32_t)ntohl(replyHeader);
    if (replyLength <= 0 || replyLength > MAX_REPLY) {
        close(fd);
        fprintf(stderr, "bad reply length %d\n", (int)replyLength);
        return 1;
    }
    char* reply = malloc((size_t)replyLength);
    if (reply == NULL || readAll(fd, reply, (size_t)replyLength) != 0) {
        free(reply);
        close(fd);
        return fail("read reply");
    }
    free(reply);
    close(fd);
    return 0;
}
