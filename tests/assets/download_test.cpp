/*
 * Runs download_https against a local TLS server and checks the error text and whether a target
 * file is left behind. The fixture points the options at the server's certificate, and fetch()
 * sends each path to the same target inside the project's "resources". Tests change the options or
 * the routes before they fetch. Failures before or around the body share one prefix, while a body
 * that breaks off has its own.
 */
#include "assets/download.hpp"

#include <gtest/gtest.h>

#include "project_files/project_folders.hpp"
#include "project_fixture.hpp"

namespace {

using namespace assets_test;
using assets::download_https;
using assets::DownloadOptions;

class DownloadTest : public ::testing::Test {
protected:
    // The limit of 20 seconds only keeps a hanging test from running on; the test of the time
    // limit sets a much shorter one.
    DownloadTest() : server_(project_.outside()) {
        options_.ca_file = server_.certificate_file();
        options_.timeout = std::chrono::seconds(20);
    }
    Result<void> fetch(const std::string& path) {
        return download_https(project_.path(), server_.url(path), target_, options_);
    }

    // Has to be declared first, because both server_ and target_ are initialised from it.
    ProjectFolder project_;
    TlsServer server_;
    DownloadOptions options_;
    fs::path target_ = project_.path() / "resources" / "fetched.part";
};

TEST_F(DownloadTest, WritesTheBodyAndFollowsHttpsRedirects) {
    // A TLS record carries at most 16384 bytes, so 70000 bytes need at least five and the body has
    // to be put together from several pieces.
    const std::string body(70000, '\x7f');
    server_.serve("/a.png", body);
    // The Location is only a path, which has to be resolved against the address of the request.
    server_.route("/moved", [](TlsServer&) { return TlsServer::response(302, "Found", "", {"Location: /a.png"}); });
    ASSERT_TRUE(fetch("/a.png"));
    EXPECT_EQ(project_.read(target_), body);
    // Without this the file from the first fetch would satisfy the check after the second.
    fs::remove(target_);
    ASSERT_TRUE(fetch("/moved"));
    EXPECT_EQ(project_.read(target_), body);
}

// A link put in place of "resources" after the project opened gets no download.
TEST_F(DownloadTest, NeverWritesThroughALinkPutInPlaceOfResources) {
    server_.serve("/a.png", "x");
    // Stands for the opening of the project and must run while "resources" is still a real folder,
    // so that the link made below is new to it.
    project_files::recognise_linked_folders(project_.path());
    const fs::path away = project_.outside() / "away";
    fs::create_directories(away);
    fs::remove_all(project_.path() / "resources");
    fs::create_directory_symlink(away, project_.path() / "resources");
    auto fetched = fetch("/a.png");
    ASSERT_FALSE(fetched);
    EXPECT_NE(fetched.error().find("\"resources\" is a link"), std::string::npos) << fetched.error();
    // The error alone would not show that nothing was written through the link first.
    EXPECT_TRUE(fs::is_empty(away));
}

TEST_F(DownloadTest, OnlyHttpsIsEverFetched) {
    server_.serve("/a.png", "x");
    // Plain http aimed at the test server's own port, used both directly and as the goal of a
    // redirect.
    const std::string plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/a.png";
    server_.route("/to-http",
                  [plain](TlsServer&) { return TlsServer::response(302, "Found", "", {"Location: " + plain}); });
    auto direct = download_https(project_.path(), plain, target_, options_);
    ASSERT_FALSE(direct);
    // Only the prefix is compared, as the rest of the message is not fixed by this test.
    EXPECT_TRUE(direct.error().starts_with("Failed to download asset: ")) << direct.error();
    auto redirected = fetch("/to-http");
    ASSERT_FALSE(redirected);
    EXPECT_TRUE(redirected.error().starts_with("Failed to download asset: ")) << redirected.error();
    EXPECT_EQ(server_.requests(), 1);  // the redirect was never followed
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, TheCertificateIsAlwaysVerified) {
    server_.serve("/a.png", "x");
    options_.ca_file.reset();  // the system's trust store does not know the test certificate
    auto result = fetch("/a.png");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to download asset: ")) << result.error();
    // Looking for this word tells a refused certificate from another failure, such as a lost
    // connection.
    EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, StatusOutsideTwoHundredsIsAnError) {
    server_.route("/gone", [](TlsServer&) { return TlsServer::response(410, "Gone", "page"); });
    // The server's own phrase "Whatever" is not repeated: the text after the number is chosen from
    // the code, and 499 gets "Unknown Status".
    server_.route("/teapot", [](TlsServer&) { return TlsServer::response(499, "Whatever", ""); });
    EXPECT_EQ(fetch("/missing").error(), "Failed to download asset: HTTP 404 Not Found");
    EXPECT_EQ(fetch("/gone").error(), "Failed to download asset: HTTP 410 Gone");
    EXPECT_EQ(fetch("/teapot").error(), "Failed to download asset: HTTP 499 Unknown Status");
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, TheTimeLimitEndsAStalledAnswer) {
    server_.route("/stall", [](TlsServer& s) {
        s.wait_for_release();
        return std::string();
    });
    // Replaces the fixture's 20 seconds, so the held answer runs into the limit quickly.
    options_.timeout = std::chrono::milliseconds(300);
    auto result = fetch("/stall");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to download asset: ")) << result.error();
    EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(DownloadTest, ABodyOverTheCapIsRefusedWithOrWithoutALength) {
    // The cap is inclusive: 1000 bytes pass and 1001 do not. The body sent without a length can be
    // found too large only while it arrives, so what was already written has to be removed again.
    options_.max_bytes = 1000;
    server_.serve("/sized", std::string(1001, 'a'));
    server_.serve("/unsized", std::string(50000, 'a'), false);
    server_.serve("/exact", std::string(1000, 'a'));
    for (const char* path : {"/sized", "/unsized"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fetch(path).error(), "Failed to download asset: the file is larger than the limit of 1000 bytes");
        EXPECT_FALSE(fs::exists(target_));
    }
    ASSERT_TRUE(fetch("/exact"));
    EXPECT_EQ(fs::file_size(target_), 1000u);
}

TEST_F(DownloadTest, AnAnswerThatBreaksOffInTheBody) {
    server_.route("/cut", [](TlsServer&) {
        // The header promises 5000 bytes but only the 13 of "only a little" follow before the
        // connection closes. The status was a good 200, so the error is about reading the body.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nonly a little");
    });
    auto result = fetch("/cut");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to read download body: ")) << result.error();
    EXPECT_FALSE(fs::exists(target_));
}

}  // namespace
