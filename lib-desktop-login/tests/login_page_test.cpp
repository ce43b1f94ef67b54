// The login page itself, from the plug-in library's resources, in the
// host's window offscreen: it starts on its welcome view on a first run and shows
// failure texts escaped.
#include <gtest/gtest.h>

#include "plugin_page_fixture.h"

namespace {

class LoginPageTest : public hosttest::PluginPageFixture {
protected:
    LoginPageTest() : PluginPageFixture(LOGIN_PLUGIN, "KavexLoginPlugin") {}
};

TEST_F(LoginPageTest, FirstRunShowsTheWelcomeViewAndFailuresShowAsText) {
    ASSERT_EQ(m_host->showPluginWidget("KavexLoginPlugin", "{\"first_run\": true}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexLoginPlugin][KavexLoginController] initialization complete"); }, 60000))
        << log().toStdString();
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("document.querySelector('.view--welcome').style.display === ''").toBool(); }))
        << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    EXPECT_EQ(eval("document.querySelector('.view--login').style.display").toString(), "none");
    EXPECT_FALSE(eval("/_[A-Z][A-Z0-9]*(?:[_-][A-Z0-9]+)*_/.test(document.querySelector('main').innerHTML)").toBool())
        << eval("document.querySelector('main').innerHTML").toString().toStdString();
    EXPECT_EQ(eval("document.querySelector('.view--welcome h1').textContent").toString(), "Offload. Edit. Enjoy.");

    // The identity service's own failure text is shown as text.
    eval("KavexApp.controller.models.login.signup.state = 2;"
         
         "KavexApp.controller.models.login.onSignupReply(JSON.stringify({CreateUserSuccess: false, "
         "create_user_errors: '<img src=x onerror=alert(1)>'}))");
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("document.querySelector('#signup-status').textContent.length > 0").toBool(); }));
    EXPECT_EQ(eval("document.querySelector('#signup-status').textContent").toString(), "<img src=x onerror=alert(1)>");
    EXPECT_EQ(eval("document.querySelectorAll('#signup-status img').length").toInt(), 0);
}

}  // namespace
