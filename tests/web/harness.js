// What the page's tests share: a static server for the built page on 127.0.0.1, headless
// Chromium driven by puppeteer-core, the page's hooks read back, and the Linux build's
// transcript of the same keys.
import {spawnSync} from "node:child_process";
import {mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync} from "node:fs";
import {createServer} from "node:http";
import {tmpdir} from "node:os";
import {extname, join, normalize} from "node:path";
import puppeteer from "puppeteer-core";

// Where the build put the page, the Linux tool and the sources (set by CTest).
export const pageFolder = process.env.QBCONV_PAGE_DIR;
export const nativeTool = process.env.QBCONV_NATIVE_TOOL;
export const sourceFolder = process.env.QBCONV_SOURCE_DIR;
export const buildFolder = process.env.QBCONV_BUILD_DIR;
export const chromiumPath = process.env.QBCONV_CHROMIUM || "/usr/bin/chromium";

const kContentTypes = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".woff2": "font/woff2",
};

// Serves the files of `folder` on 127.0.0.1 at a port of the system's choice; `served`
// lists every path asked for.
export async function startServer(folder) {
  const served = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    served.push(path);
    const file = normalize(join(folder, path === "/" ? "index.html" : path));
    let body;
    try {
      if (!file.startsWith(folder) || !statSync(file).isFile()) throw new Error("not a file");
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": kContentTypes[extname(file)] || "application/octet-stream",
      "Cache-Control": "no-store",
    });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const {port} = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    served,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Starts headless Chromium with a fresh profile; `extraArgs` for a test's own needs.
export async function startBrowser(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), "qbconv-chromium-"));
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    ...extraArgs,
  ];
  // Chromium refuses to start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    userDataDir: profile,
    args,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Opens the page in a new tab and waits until the program has loaded; every request the tab
// makes is listed in `requests`, every console error in `errors`.
export async function openPage(browser, origin) {
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on("request", (request) => requests.push(request.url()));
  page.on("console", (entry) => {
    if (entry.type() === "error") errors.push(entry.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.setViewport({width: 1280, height: 800});
  await page.goto(`${origin}/`);
  await page.waitForSelector("body[data-ready=true]");
  return {page, requests, errors};
}

// Puts files on the page's disk through its file input: `files` maps names to contents.
export async function addFiles(page, files) {
  const folder = mkdtempSync(join(tmpdir(), "qbconv-files-"));
  const paths = [];
  for (const [name, content] of Object.entries(files)) {
    const path = join(folder, name);
    writeFileSync(path, content);
    paths.push(path);
  }
  const names = Object.keys(files);
  const input = await page.$("[data-qbconv=add-files]");
  await input.uploadFile(...paths);
  // The page empties the input once the files are on the disk and listed.
  await page.waitForFunction(
      (wanted) => document.querySelector("[data-qbconv=add-files]").files.length === 0 &&
          wanted.every((name) =>
              [...document.querySelectorAll("[data-qbconv=file]")].some((link) => link.dataset.name === name)),
      {}, names);
  rmSync(folder, {recursive: true, force: true});
}

// The 25 rows of the screen as the page shows them.
export function screenRows(page) {
  return page.$$eval("[data-qbconv=screen] > [data-qbconv=row]", (rows) => rows.map((row) => row.textContent));
}

// The screen's rows with trailing blanks removed, without the blank rows at the end.
export async function screenLines(page) {
  const lines = (await screenRows(page)).map((row) => row.replace(/ +$/, ""));
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

// Presses the run button and waits until the run awaits a key, or has ended.
export async function startRun(page) {
  await page.click("[data-qbconv=run]");
  await page.waitForFunction(() => {
    const screen = document.querySelector("[data-qbconv=screen]");
    return screen.dataset.state === "ended" || document.querySelector(".cursor.shown") !== null;
  });
}

// Waits until the run has ended.
export async function waitForEnd(page) {
  await page.waitForSelector("[data-qbconv=screen][data-state=ended]");
}

// Presses the key of key value `key` (a character or a key's name) at the focused screen, as
// a keyboard of any layout would send it; `modifiers`: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift.
export async function pressKey(page, key, modifiers = 0) {
  const client = await page.createCDPSession();
  const text = Array.from(key).length === 1 && (modifiers & 2) === 0 ? key : "";
  await client.send("Input.dispatchKeyEvent", {type: text ? "keyDown" : "rawKeyDown", key, text, modifiers});
  await client.send("Input.dispatchKeyEvent", {type: "keyUp", key, modifiers});
  await client.detach();
}

// Types every character of `text` as a key of its own ("\n" is Enter).
export async function typeText(page, text) {
  for (const character of text) await pressKey(page, character === "\n" ? "Enter" : character);
}

// Waits until the run awaits a key with the cursor at `row` (any row when null), `column`.
export async function waitForCursor(page, row, column) {
  await page.waitForFunction((wanted) => {
    const screen = document.querySelector("[data-qbconv=screen]");
    return document.querySelector(".cursor.shown") !== null &&
        (wanted.row === null || screen.dataset.cursorRow === String(wanted.row)) &&
        screen.dataset.cursorColumn === String(wanted.column);
  }, {}, {row, column});
}

// The Linux build's stream transcript for `input`, run in `folder`, as lines.
export function nativeTranscript(input, folder) {
  const result = spawnSync(nativeTool, [], {cwd: folder, input, encoding: "utf8"});
  if (result.status !== 0) throw new Error(`the Linux build ended with ${result.status}`);
  return result.stdout.split("\n");
}

// A folder with `files` (names to contents) for the Linux build to run in.
export function nativeFolder(files) {
  const folder = mkdtempSync(join(tmpdir(), "qbconv-native-"));
  for (const [name, content] of Object.entries(files)) writeFileSync(join(folder, name), content);
  return folder;
}

// Saves the disk's file `name` through its link, as a user would, and gives its bytes.
export async function diskFile(page, name) {
  const folder = mkdtempSync(join(tmpdir(), "qbconv-saved-"));
  const session = await page.browser().target().createCDPSession();
  await session.send("Browser.setDownloadBehavior",
                     {behavior: "allow", downloadPath: folder, eventsEnabled: true});
  const done = new Promise((resolve, reject) => {
    session.on("Browser.downloadProgress", (event) => {
      if (event.state === "completed") resolve();
      if (event.state === "canceled") reject(new Error(`saving ${name} was cancelled`));
    });
  });
  await page.click(`[data-qbconv=file][data-name="${name}"]`);
  await done;
  await session.send("Browser.setDownloadBehavior", {behavior: "default"});
  await session.detach();
  const saved = readdirSync(folder);
  if (saved.length !== 1 || saved[0] !== name) throw new Error(`saved ${saved} for ${name}`);
  const bytes = readFileSync(join(folder, name));
  rmSync(folder, {recursive: true, force: true});
  return bytes;
}

// The names the disk lists.
export function diskNames(page) {
  return page.$$eval("[data-qbconv=file]", (links) => links.map((link) => link.dataset.name));
}

// Compares the screen with the Linux build's transcript: the window's rows are the last lines
// of the transcript (trailing blanks removed on both sides), the rest of the screen blank.
export async function expectScreenIsTranscript(assert, page, transcript) {
  const rows = (await screenRows(page)).map((row) => row.replace(/ +$/, ""));
  const lines = transcript.map((line) => line.replace(/ +$/, ""));
  const shown = Math.min(lines.length, 24);
  assert.deepStrictEqual(rows.slice(0, shown), lines.slice(-shown));
  assert.deepStrictEqual(rows.slice(shown), Array(25 - shown).fill(""));
}
