#!/usr/bin/python3
"""The operator's panel in a real browser: headless Chromium, driven by Selenium, against a
real headless launcher on a scratch installation with the stand-in server and SteamCMD.

    PanelBrowserTest.py BIN_DIR OUTPUT_DIR

Exits 77 (CTest's skip) only when Chromium, its driver or Selenium is not installed.
Screenshots go to OUTPUT_DIR/panel-1280.png and OUTPUT_DIR/panel-390.png.
"""

import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
SKIP = 77

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

WAIT = 60          # seconds, for anything the page or the launcher does
START_WAIT = 120   # a start runs SteamCMD, then the server, on a machine that may be busy
SERVER_FOLDER = 'TarvosDriftlandsDedicatedServer/'
SERVER_APP_ID = '2432910'
START_CONFIRMATION = ('You have unsaved changes, starting the server will reset the values.\r\n'
                      'Do you want to continue and lose your changes?')
RESTART_CONFIRMATION = 'Are you sure you want to restart the Server?'


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def free_udp_pair():
    """A UDP port whose next one is free too: the server binds both."""
    for _ in range(50):
        port = free_port(socket.SOCK_DGRAM)
        if port >= 65534:
            continue
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind(('127.0.0.1', port + 1))
                return port
            except OSError:
                continue
    raise RuntimeError('no free pair of UDP ports')


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', newline='') as file:
        file.write(text)


def read(path):
    try:
        with open(path, encoding='utf-8', errors='replace', newline='') as file:
            return file.read()
    except FileNotFoundError:
        return ''


def write_installation_settings(saved_folder, game_port, query_port, rcon_port):
    """The three INI files, as the C++ fixture's WriteInstallationSettings writes them."""
    config = os.path.join(saved_folder, 'Config/WindowsServer/')
    write(config + 'Engine.ini',
          '[OnlineSubsystem]\r\nServerName=Panel test server\r\n'
          f'[URL]\r\nPort={game_port}\r\n'
          f'[OnlineSubsystemSteam]\r\nGameServerQueryPort={query_port}\r\n'
          '[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeEnabled=True\r\n'
          '[OnlineSubsystem]\r\nDedicatedServerLauncherMultihomeIP=127.0.0.1\r\n')
    write(config + 'ServerSettings.ini',
          '[ServerSettings]\r\nAdminPassword=admin-secret\r\n'
          '[ServerSettings]\r\nDedicatedServerLauncherStartIfNotRunningEnabled=False\r\n')
    write(config + 'Game.ini',
          '[RconPlugin]\r\nRconEnabled=True\r\n'
          f'[RconPlugin]\r\nRconPort={rcon_port}\r\n'
          '[RconPlugin]\r\nRconPassword=rcon-secret\r\n')


def processes_below(folder):
    """Ids of the processes whose executable lies below the folder (the stand-ins)."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f'/proc/{entry}/exe').startswith(folder):
                found.append(int(entry))
        except OSError:
            pass  # gone, or not ours to read
    return found


def processes_naming(text):
    """Ids of the processes whose command line holds the text (this run's browser)."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f'/proc/{entry}/cmdline', 'rb') as file:
                if text.encode() in file.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait_until(condition, seconds, what):
    """For conditions outside the browser: polled, bounded in time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError(f'not within {seconds} s: {what}')


class PanelInBrowser(unittest.TestCase):
    bin_dir = ''
    output_dir = ''

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='panel-test-')
        cls.base = os.path.join(cls.scratch, 'base/')
        cls.runtime = os.path.join(cls.scratch, 'runtime/')
        cls.profile = os.path.join(cls.scratch, 'chromium-profile')
        os.makedirs(cls.base)
        os.makedirs(cls.runtime, mode=0o700)
        os.chmod(cls.runtime, 0o700)
        cls.server_folder = cls.base + SERVER_FOLDER
        cls.saved_folder = cls.server_folder + 'TarvosSandbox/Saved/'
        cls.server_log = cls.saved_folder + 'Logs/TarvosSandbox.log'
        cls.engine_ini = cls.saved_folder + 'Config/WindowsServer/Engine.ini'
        cls.steamcmd_log = cls.base + 'steamcmd.log'
        cls.launcher = None
        cls.service = None
        cls.driver = None
        try:
            cls.install_server()
            write_installation_settings(cls.saved_folder, free_udp_pair(), free_port(socket.SOCK_DGRAM),
                                        free_port(socket.SOCK_STREAM))
            cls.start_launcher()
            cls.start_browser()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def install_server(cls):
        """The stand-in SteamCMD installs the stand-in server: the launcher then finds it stopped."""
        steamcmd = cls.base + 'steamcmd.exe'
        shutil.copy2(os.path.join(cls.bin_dir, 'steamcmd.exe'), steamcmd)
        subprocess.run([steamcmd, '+force_install_dir', cls.server_folder, '+login', 'anonymous',
                        '+app_update', SERVER_APP_ID, '+quit'], check=True, timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def start_launcher(cls):
        environment = dict(os.environ, XDG_RUNTIME_DIR=cls.runtime, XDG_CONFIG_HOME=cls.runtime + 'config')
        cls.launcher_out = open(os.path.join(cls.scratch, 'launcher.out'), 'wb')
        cls.launcher = subprocess.Popen(
            [os.path.join(cls.bin_dir, 'DedicatedServerLauncher'), '-headless', '-porttestserver', '127.0.0.1:1',
             '-bugreportserver', '127.0.0.1:1', '-basefolder', cls.base],
            env=environment, stdout=cls.launcher_out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

        def endpoint_written():
            for name in os.listdir(cls.runtime):
                if name.endswith('.control.json'):
                    try:
                        cls.endpoint = json.loads(read(cls.runtime + name))
                        return 'token' in cls.endpoint
                    except ValueError:
                        return False  # being replaced just now
            return cls.launcher.poll() is not None
        wait_until(endpoint_written, WAIT, 'control.json')
        if cls.launcher.poll() is not None:
            raise AssertionError('the launcher ended: ' + read(os.path.join(cls.scratch, 'launcher.out')))
        cls.origin = 'http://' + cls.endpoint['address']
        cls.token = cls.endpoint['token']

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--disable-extensions', '--disable-dev-shm-usage', '--no-proxy-server',
                     '--user-data-dir=' + cls.profile, '--window-size=1280,900'):
            options.add_argument(flag)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.service = Service(CHROMEDRIVER)
        cls.driver = webdriver.Chrome(service=cls.service, options=options)
        cls.driver.set_page_load_timeout(WAIT)
        cls.driver.set_script_timeout(WAIT)

    @classmethod
    def tearDownClass(cls):
        if cls.driver is not None:
            try:
                cls.driver.quit()
            except Exception:
                pass
        if cls.service is not None:
            try:
                cls.service.stop()
            except Exception:
                pass
        kill_all(processes_naming(cls.profile))
        if cls.launcher is not None and cls.launcher.poll() is None:
            cls.launcher.send_signal(signal.SIGTERM)
            try:
                cls.launcher.wait(30)
            except subprocess.TimeoutExpired:
                cls.launcher.kill()
                cls.launcher.wait(30)
        if cls.launcher is not None:
            cls.launcher_out.close()
        kill_all(processes_below(cls.base))
        shutil.rmtree(cls.scratch, ignore_errors=True)

    # Helpers on the page
    def until(self, condition, what, seconds=WAIT):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.1).until(lambda driver: condition())
        except TimeoutException:
            raise AssertionError(f'not within {seconds} s: {what}; the page says {self.page_messages()}') from None

    def page_messages(self):
        return self.script('return Object.fromEntries(["state-name", "status-text", "action-message", "save-message", '
                           '"broadcast-message", "banner-text", "no-token-why"].map(id => [id, document.getElementById(id).textContent]))')

    def by_id(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def text_of(self, element_id):
        return self.script('return document.getElementById(arguments[0]).textContent', element_id)

    def log_has(self, text):
        """Asked in the page: the log may hold megabytes."""
        return self.script('return document.getElementById("log").textContent.includes(arguments[0])', text)

    def open_fresh(self, url):
        """A load of its own: going from one fragment to another would not load the page again."""
        self.driver.get('about:blank')
        self.driver.get(url)

    def state(self):
        return self.script('return document.getElementById("state-name").dataset.state || ""')

    def field_icon(self, key):
        return self.script('const row = document.querySelector(`.field[data-key="${arguments[0]}"]`);'
                           'return row ? row.querySelector(".check-icon").dataset.icon : "";', key)

    def confirm_shown(self):
        return self.script('return document.getElementById("confirm").open')

    def resource_statuses(self, path):
        return self.script('return performance.getEntriesByType("resource")'
                           '.filter(e => new URL(e.name).pathname === arguments[0]).map(e => e.responseStatus)', path)

    def screenshot(self, width, name):
        """The whole page at a width, as a phone or a desktop shows it; the screen as tall as
        the page, so that what sticks to the screen's bottom is drawn there."""
        metrics = {'width': width, 'height': 900, 'deviceScaleFactor': 1, 'mobile': width < 600}
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', metrics)
        try:
            height = self.script('return Math.ceil(document.documentElement.scrollHeight)')
            self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', dict(metrics, height=height))
            # The screen holds the whole page: nothing beyond it to draw (that would draw all of
            # the log's megabytes too).
            shot = self.driver.execute_cdp_cmd('Page.captureScreenshot', {'format': 'png'})
            overflow = self.script('return document.documentElement.scrollWidth - document.documentElement.clientWidth')
        finally:
            self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        with open(os.path.join(self.output_dir, name), 'wb') as file:
            file.write(base64.b64decode(shot['data']))
        self.assertLessEqual(overflow, 0, f'at {width} px the page is wider than the screen')

    def browser_problems(self):
        """What the console got since the last look: script faults, refused loads, policy violations."""
        return [entry['message'] for entry in self.driver.get_log('browser')
                if entry['level'] == 'SEVERE' or 'Content Security Policy' in entry['message']]

    # The tests
    def test_0_every_panel_file_carries_the_security_headers(self):
        """Each file the page loads, found from the page itself, with its policy headers."""
        loopback = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # never through a proxy

        def get(path):
            with loopback.open(self.origin + path, timeout=WAIT) as answer:
                return answer.headers, answer.read().decode()
        pending = ['/']
        seen = set()
        while pending:
            path = pending.pop()
            if path in seen:
                continue
            seen.add(path)
            headers, body = get(path)
            policy = headers.get('Content-Security-Policy', '')
            with self.subTest(path=path):
                self.assertIn("default-src 'none'", policy)
                self.assertIn("script-src 'self';", policy)
                self.assertNotIn('unsafe', policy)
                self.assertIn("frame-ancestors 'none'", policy)
                self.assertEqual(headers.get('X-Content-Type-Options'), 'nosniff')
                self.assertEqual(headers.get('Referrer-Policy'), 'no-referrer')
                expected = {'.js': 'text/javascript', '.css': 'text/css'}.get(os.path.splitext(path)[1], 'text/html')
                self.assertTrue(headers.get('Content-Type', '').startswith(expected), headers.get('Content-Type'))
            pending += re.findall(r'(?:href|src)="(/[^"#]+)"', body)
            pending += ['/' + name for name in re.findall(r"from '\./([\w.]+)'", body)]
        self.assertTrue({'/panel.js', '/panel.css', '/settings.js'} <= seen, seen)
        with self.assertRaises(urllib.error.HTTPError) as refused:
            get('/api/v1/status')
        self.assertEqual(refused.exception.code, 401)

        self.open_fresh(self.origin + '/')
        self.until(lambda: self.by_id('no-token').is_displayed(), 'the explanation without a token')
        self.assertFalse(self.by_id('app').is_displayed())
        self.assertIn('dslctl panel-url', self.by_id('no-token').text)
        self.assertEqual(self.resource_statuses('/api/v1/status'), [], 'without a token nothing is asked')

        self.open_fresh(self.origin + '/#token=' + self.token[::-1])
        self.until(lambda: self.by_id('no-token').is_displayed(), 'the explanation with a wrong token')
        self.assertIn('did not accept', self.text_of('no-token-why'))
        self.assertFalse(self.by_id('app').is_displayed())
        self.until(lambda: self.resource_statuses('/api/v1/status') == [401], 'the interface\'s 401')
        self.assertNotIn('#', self.driver.current_url, 'the token leaves the address bar')
        self.assertIsNone(self.script('return sessionStorage.getItem("dsl-control-token")'), 'a refused token is forgotten')
        self.driver.get_log('browser')  # the refused request's own line

    def test_2_operates_the_server_as_the_window_does(self):
        # A long log of an earlier run: the page shows only its newest few MiB.
        old_lines = [f'[earlier run] line {number:06d} '.ljust(99, '.') + '\n' for number in range(42000)]
        write(self.server_log, ''.join(old_lines))
        self.open_fresh(f'{self.origin}/#token={self.token}')
        self.until(lambda: self.text_of('status-text') == 'Server is not running', '"Server is not running"')
        self.assertEqual(self.state(), 'stopped')
        self.assertTrue(self.by_id('app').is_displayed())
        self.assertFalse(self.by_id('no-token').is_displayed())

        # The token: out of the address bar, in this tab's storage, never in a URL.
        self.assertEqual(self.driver.current_url, self.origin + '/')
        self.assertEqual(self.script('return sessionStorage.getItem("dsl-control-token")'), self.token)
        names = self.script('return performance.getEntriesByType("resource").map(e => e.name)')
        self.assertTrue(all(self.token not in name for name in names), names)

        # What the page weighs and how soon it shows the state, on loopback.
        weight = self.script('''
            const files = [performance.getEntriesByType('navigation')[0],
                           ...performance.getEntriesByType('resource').filter(e => !new URL(e.name).pathname.startsWith('/api/'))];
            const shown = performance.getEntriesByName('dsl-state-shown')[0];
            return {bytes: files.reduce((sum, e) => sum + e.transferSize, 0), count: files.length,
                    shown: shown ? shown.startTime / 1000 : -1};''')
        print(f"panel: {weight['bytes'] / 1024:.0f} KB transferred in {weight['count']} files, "
              f"state shown after {weight['shown']:.2f} s", flush=True)
        self.assertGreater(weight['bytes'], 0)
        self.assertGreater(weight['shown'], 0)

        self.until(lambda: self.log_has(old_lines[-1]), 'the end of the earlier log')
        self.assertFalse(self.log_has(old_lines[0]))
        self.assertLessEqual(self.script('return document.getElementById("log").textContent.length'), 3 * 1024 * 1024)
        self.assertIn('newest 3 MiB', self.text_of('log-note'))

        # The buttons as the window enables them while the server is stopped.
        self.until(lambda: self.by_id('start-stop').is_enabled(), 'Start enabled')
        self.assertFalse(self.by_id('restart').is_enabled())
        self.assertTrue(self.by_id('update').is_enabled())
        self.assertFalse(self.by_id('broadcast-send').is_enabled())

        # Start with an unsaved edit: the window's question, and Yes resets the edit.
        self.until(lambda: self.field_icon('ServerName') == 'passed', 'the settings shown')
        name = lambda: self.by_id('set-ServerName')  # noqa: E731 - the form may be drawn anew
        name().send_keys(' (edited)')
        self.until(lambda: not self.by_id('undo').get_attribute('disabled'), 'the edit seen')
        self.by_id('start-stop').click()
        self.until(self.confirm_shown, 'the start question')
        self.assertEqual(self.text_of('confirm-text'), START_CONFIRMATION)
        self.by_id('confirm-yes').click()
        self.until(lambda: self.state() == 'running', 'the state running', START_WAIT)
        self.assertEqual(name().get_attribute('value'), 'Panel test server', 'Yes resets the unsaved values')
        self.until(lambda: self.log_has('Server started'), 'the server log following live')
        self.assertEqual(self.by_id('start-stop').text, 'Stop')
        self.until(lambda: self.by_id('restart').is_enabled(), 'Restart enabled while running')
        self.assertFalse(self.by_id('update').is_enabled())

        # Restart asks first; No leaves the server as it is.
        self.by_id('restart').click()
        self.until(self.confirm_shown, 'the restart question')
        self.assertEqual(self.text_of('confirm-text'), RESTART_CONFIRMATION)
        self.by_id('confirm-no').click()
        self.until(lambda: not self.confirm_shown(), 'the question closed')
        self.assertEqual(self.state(), 'running')
        self.assertEqual(self.text_of('action-message'), '')

        # The server name: invalid (empty), then valid; the icon and Save follow as the operator types.
        save = self.by_id('save')
        name().send_keys(Keys.CONTROL, 'a')
        name().send_keys(Keys.DELETE)
        self.until(lambda: self.field_icon('ServerName') == 'failed', 'the failed icon for an empty name')
        self.assertFalse(save.is_enabled())
        self.assertNotEqual(self.text_of('why-ServerName').strip(), '', 'the reason beside the field')
        name().send_keys('Short')
        self.until(lambda: self.field_icon('ServerName') == 'warning', 'the warning for a short name')
        self.until(lambda: save.is_enabled(), 'Save enabled: a warning does not block it')
        name().send_keys(' but long enough now')
        self.until(lambda: self.field_icon('ServerName') == 'passed', 'the passed icon')
        self.until(lambda: save.is_enabled(), 'Save enabled for a valid change')
        save.click()
        self.until(lambda: self.text_of('save-message') == 'Saved.', 'the save done')
        self.assertIn('ServerName=Short but long enough now\r\n', read(self.engine_ini))
        self.until(lambda: self.text_of('fact-name') == 'Short but long enough now', 'the new name in the status')
        self.assertFalse(save.is_enabled(), 'nothing left to save')

        # A broadcast reaches the server over RCON.
        message = 'Hello from the panel'
        self.until(lambda: self.by_id('broadcast-send').is_enabled(), 'Broadcast enabled')
        self.by_id('broadcast-text').send_keys(message)
        self.by_id('broadcast-send').click()
        self.until(lambda: self.text_of('broadcast-message') == 'Sent: ' + message, 'the broadcast sent')
        wait_until(lambda: 'Broadcast: ' + message in read(self.server_log), WAIT, 'the server logged the broadcast')
        self.until(lambda: self.log_has('Broadcast: ' + message), 'the broadcast in the panel\'s log')

        self.screenshot(1280, 'panel-1280.png')
        self.screenshot(390, 'panel-390.png')

        # Stop, then an update while stopped: the stand-in SteamCMD runs once more.
        self.by_id('start-stop').click()
        self.until(lambda: self.text_of('status-text') == 'Server is not running', 'the server stopped')
        self.assertIn('Server shut down cleanly', read(self.server_log))
        updates = read(self.steamcmd_log).count('Stand-in SteamCMD started')
        self.until(lambda: self.by_id('update').is_enabled(), 'Update enabled while stopped')
        self.by_id('update').click()
        self.until(lambda: self.text_of('action-message') != '', 'the answer to Update')
        self.assertEqual(self.text_of('action-message'), 'Update asked: SteamCMD updates the server.')
        wait_until(lambda: read(self.steamcmd_log).count('Stand-in SteamCMD started') > updates, WAIT, 'SteamCMD run by Update')
        self.until(lambda: self.state() == 'stopped', 'stopped again after the update')

        self.assertEqual(self.browser_problems(), [])

        # The launcher goes: the page says so and keeps trying, instead of going blank.
        self.launcher.send_signal(signal.SIGTERM)
        self.launcher.wait(WAIT)
        self.until(lambda: self.by_id('banner').is_displayed(), 'the lost-connection banner')
        self.until(lambda: 'Trying again' in self.text_of('banner-text'), 'a retry announced')
        self.assertTrue(self.by_id('app').is_displayed())
        self.assertFalse(self.by_id('start-stop').is_enabled(), 'no commands on an old state')


def main():
    if webdriver is None or not os.access(CHROMIUM, os.X_OK) or not os.access(CHROMEDRIVER, os.X_OK):
        print('Chromium, chromedriver or python3-selenium is not installed: skipped')
        return SKIP
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    PanelInBrowser.bin_dir = sys.argv[1]
    PanelInBrowser.output_dir = sys.argv[2]
    result = unittest.main(argv=[sys.argv[0], '-v'], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
