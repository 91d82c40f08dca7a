// The page as a user meets it: the keys of the line editor, the break, the tone, the screen
// before, during and between runs, the disk, the colours, and no request beyond the page.
import assert from "node:assert/strict";
import {readFileSync, rmSync} from "node:fs";
import {join} from "node:path";
import {after, before, describe, test} from "node:test";

import * as h from "./harness.js";

const kBounce = readFileSync(join(h.sourceFolder, "examples", "BOUNCE.BAS"));
const kPrompt = "ENTER QB FILE TO BE CONVERTED ? ";
const kCtrl = 2;

// Presses each key of `keys`: a string is typed character by character, an array entry
// [key, modifiers] is one key by its value (a name such as "Escape") with its modifiers.
async function press(page, keys) {
  for (const key of keys) {
    if (typeof key === "string") await h.typeText(page, key);
    else await h.pressKey(page, key[0], key[1] ?? 0);
  }
}

// The screen state, the cursor and the controls, as the page shows them.
function pageState(page) {
  return page.evaluate(() => {
    const screen = document.querySelector("[data-qbconv=screen]");
    const disabled = (selector) => [...document.querySelectorAll(selector)].map((element) => element.disabled);
    return {
      state: screen.dataset.state,
      cursor: [Number(screen.dataset.cursorRow), Number(screen.dataset.cursorColumn)],
      focused: document.activeElement === screen,
      run: disabled("[data-qbconv=run]")[0],
      break: disabled("[data-qbconv=break]")[0],
      addFiles: disabled("[data-qbconv=add-files]")[0],
      remove: disabled("[data-qbconv=remove]"),
    };
  });
}

describe("the page", () => {
  let server;
  let chromium;
  before(async () => {
    server = await h.startServer(h.pageFolder);
    chromium = await h.startBrowser(["--autoplay-policy=no-user-gesture-required"]);
  });
  after(async () => {
    await chromium?.close();
    await server?.close();
  });

  // Each row: keys pressed at the prompt, the same keys as the bytes the Linux build reads,
  // the disk before the run and its names after.
  const keyCases = [
    {name: "Backspace, Left and Esc step back; the input goes on",
     keys: ["XY", ["Backspace"], ["ArrowLeft"], ["ArrowLeft"], "JUNK", ["Escape"], "BOUNCE.BAZ", ["Backspace"], "S\n"],
     bytes: Buffer.from("XY\b\b\bJUNK\x1bBOUNCE.BAZ\bS\n", "latin1"),
     disk: ["BOUNCE.BAS", "BOUNCE.TB"]},
    {name: "the 256th character and those after it are dropped",
     keys: ["A".repeat(300) + "\n"], bytes: Buffer.from("A".repeat(300) + "\n"),
     disk: ["BOUNCE.BAS"]},
    {name: "Ctrl+letters, code page 437, Tab and keys without a code",
     keys: [["c", kCtrl], ["v", kCtrl], ["z", kCtrl], "\u00e9\u2591", ["Tab"], ["ArrowUp"], ["F1"], ["Delete"], "\u20ac\n"],
     bytes: Buffer.from([3, 22, 26, 130, 176, 9, 0, 0, 0, 0, 10]),
     disk: ["BOUNCE.BAS"]},
    {name: "the glyphs of 27, 8 and 13 act as Esc, Backspace and Enter",
     keys: ["JUNK\u2190BOUNCE.BASX\u25d8\u266a"], bytes: Buffer.from("JUNK\x1bBOUNCE.BASX\b\r", "latin1"),
     disk: ["BOUNCE.BAS", "BOUNCE.TB"]},
    {name: "a name is found whatever its case and written in the case typed",
     keys: ["bounce.bas\n"], bytes: Buffer.from("bounce.bas\n"),
     disk: ["BOUNCE.BAS", "bounce.TB"]},
    {name: "typed codes 128 to 255 find the name in its Unicode spelling",
     keys: ["\u00c7A.BAS\n"], bytes: Buffer.from([0x80, ...Buffer.from("A.BAS\n")]),
     files: {"\u00c7A.BAS": kBounce}, disk: ["\u00c7A.BAS", "\u00c7A.TB"]},
  ];
  for (const row of keyCases) {
    test(`keys: ${row.name}, as on Linux`, async () => {
      const files = row.files ?? {"BOUNCE.BAS": kBounce};
      const {page, errors} = await h.openPage(chromium.browser, server.origin);
      await h.addFiles(page, files);
      await h.startRun(page);
      await press(page, row.keys);
      await h.waitForEnd(page);
      const folder = h.nativeFolder(files);
      await h.expectScreenIsTranscript(assert, page, h.nativeTranscript(row.bytes, folder));
      rmSync(folder, {recursive: true, force: true});
      assert.deepEqual(await h.diskNames(page), row.disk);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test("keys: Tab moves the cursor to the next tab stop and keeps the focus", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.startRun(page);
    await h.waitForCursor(page, 3, kPrompt.length + 1);
    await page.keyboard.press("Tab");
    await h.waitForCursor(page, 3, 41);
    assert.equal((await pageState(page)).focused, true);
    await page.keyboard.press("Enter");
    await h.waitForEnd(page);
  });

  test("keys: a paste types its characters, a line end in it is Enter", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"BOUNCE.BAS": kBounce});
    await h.startRun(page);
    await page.$eval("[data-qbconv=screen]", (screen) => {
      const data = new DataTransfer();
      data.setData("text/plain", "BOUNCE.BAS\r\nIGNORED");
      screen.dispatchEvent(new ClipboardEvent("paste", {clipboardData: data, bubbles: true, cancelable: true}));
    });
    await h.waitForEnd(page);
    assert.deepEqual(await h.diskNames(page), ["BOUNCE.BAS", "BOUNCE.TB"]);
    assert.ok((await h.diskFile(page, "BOUNCE.TB")).equals(readFileSync(join(h.sourceFolder, "examples", "BOUNCE.TB"))));
  });

  test("keys: the US keyboard as puppeteer types it", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"BOUNCE.BAS": kBounce});
    await h.startRun(page);
    await page.keyboard.type("Bounce.Bas");
    await page.keyboard.press("Enter");
    await h.waitForEnd(page);
    assert.deepEqual(await h.diskNames(page), ["BOUNCE.BAS", "Bounce.TB"]);
  });

  // The break at the prompt, by Ctrl+Pause, Ctrl+Cancel or the Break button.
  const breakPresses = [
    {name: "Ctrl+Pause", press: (page) => h.pressKey(page, "Pause", kCtrl)},
    {name: "Ctrl+Cancel", press: (page) => h.pressKey(page, "Cancel", kCtrl)},
    {name: "the Break button", press: (page) => page.click("[data-qbconv=break]")},
  ];
  for (const row of breakPresses) {
    test(`break: ${row.name} at the prompt ends the run, the typed line left as it is`, async () => {
      const {page} = await h.openPage(chromium.browser, server.origin);
      await h.addFiles(page, {"BOUNCE.BAS": kBounce});
      await h.startRun(page);
      await press(page, ["BOU"]);
      await h.waitForCursor(page, 3, kPrompt.length + 4);
      await row.press(page);
      await h.waitForEnd(page);
      assert.deepEqual(await h.screenLines(page), ["", "", kPrompt + "BOU"]);
      assert.deepEqual((await pageState(page)).cursor, [3, kPrompt.length + 4]);
      assert.deepEqual(await h.diskNames(page), ["BOUNCE.BAS"]);
    });
  }

  test("break: Pause without Ctrl is a key without a code, Ctrl+Shift+Pause no break", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.startRun(page);
    await press(page, ["A", ["Pause"], ["Pause", kCtrl | 8], "B"]);
    await h.waitForCursor(page, 3, kPrompt.length + 5);
    assert.equal((await pageState(page)).state, "running");
    await press(page, ["\n"]);
    await h.waitForEnd(page);
  });

  // A break pressed while the run is busy, the moment a message is shown: no message after.
  const busyBreaks = [
    {shown: "LOADING", last: "LOADING", disk: ["BOUNCE.BAS"]},
    {shown: "CHANGING", last: "CHANGING", disk: ["BOUNCE.BAS"]},
    {shown: "SAVING", last: "SAVING", disk: ["BOUNCE.BAS", "BOUNCE.TB"]},
    {shown: "CASES OF 'CALL", last: " 2  CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB", disk: ["BOUNCE.BAS", "BOUNCE.TB"]},
  ];
  for (const row of busyBreaks) {
    test(`break: pressed when ${row.shown} is shown, no further message appears`, async () => {
      const {page} = await h.openPage(chromium.browser, server.origin);
      await h.addFiles(page, {"BOUNCE.BAS": kBounce});
      await page.$eval("[data-qbconv=screen]", (screen, text) => { screen.dataset.breakAt = text; }, row.shown);
      await h.startRun(page);
      await press(page, ["BOUNCE.BAS\n"]);
      await h.waitForEnd(page);
      const lines = await h.screenLines(page);
      assert.equal(lines.at(-1), row.last);
      assert.equal(lines.filter((line) => line === row.last).length, 1);
      assert.deepEqual(await h.diskNames(page), row.disk);
    });
  }

  test("break: a real click on Break right after Enter ends the busy run at the next message", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"BOUNCE.BAS": kBounce});
    await h.startRun(page);
    await press(page, ["BOUNCE.BAS"]);
    await h.waitForCursor(page, 3, kPrompt.length + 11);
    const box = await (await page.$("[data-qbconv=break]")).boundingBox();
    // Should the run get as far as LOADING before the click reaches the page, the page is held
    // there until the browser has the click waiting, so the run cannot end first.
    await page.$eval("[data-qbconv=screen]", (screen) => {
      window.heldFor = null;
      const observer = new MutationObserver(() => {
        if (!screen.textContent.includes("LOADING")) return;
        observer.disconnect();
        const start = performance.now();
        while (!navigator.scheduling.isInputPending() && performance.now() - start < 10000) {}
        window.heldFor = performance.now() - start;
      });
      observer.observe(screen, {childList: true, subtree: true, characterData: true});
    });
    // Enter and the click go out together, as trusted input, the click not waiting for Enter.
    const client = await page.createCDPSession();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await Promise.all([
      client.send("Input.dispatchKeyEvent", {type: "rawKeyDown", key: "Enter"}),
      client.send("Input.dispatchMouseEvent", {type: "mousePressed", x, y, button: "left", clickCount: 1}),
      client.send("Input.dispatchMouseEvent", {type: "mouseReleased", x, y, button: "left", clickCount: 1}),
    ]);
    await client.send("Input.dispatchKeyEvent", {type: "keyUp", key: "Enter"});
    await h.waitForEnd(page);
    const lines = await h.screenLines(page);
    assert.ok(["ENTER QB FILE TO BE CONVERTED ? BOUNCE.BAS", "LOADING", "CHANGING"].includes(lines.at(-1)),
              lines.join("\n"));
    const heldFor = await page.evaluate(() => window.heldFor);
    assert.ok(heldFor === null || heldFor < 10000, `held for ${heldFor} ms`);
    assert.deepEqual(await h.diskNames(page), ["BOUNCE.BAS"]);
  });

  test("tone: each code 7 sounds one tone, and the run ends when the tones have been played", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await page.$eval("[data-qbconv=screen]", (screen) => {
      window.qbconvTimes = {};
      new MutationObserver(() => {
        if (screen.dataset.tones === "1" && !window.qbconvTimes.tone) window.qbconvTimes.tone = performance.now();
        if (screen.dataset.state === "ended") window.qbconvTimes.ended = performance.now();
      }).observe(screen, {attributes: true});
    });
    await h.startRun(page);
    await press(page, ["\u2022\u2022", ["Escape"], "\n"]);
    await h.waitForEnd(page);
    const {tone, ended} = await page.evaluate(() => window.qbconvTimes);
    assert.equal(await page.$eval("[data-qbconv=screen]", (screen) => screen.dataset.tones), "2");
    // Two tones of a quarter of a second, one after the other.
    assert.ok(ended - tone >= 490, `ended ${ended - tone} ms after the first tone`);
    assert.match((await h.screenLines(page)).at(-1), /^Error 64  at pgm-ctr: 1100$/);
  });

  test("screen: blank and idle before the first run, controls held while a run goes on", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"BOUNCE.BAS": kBounce});
    assert.deepEqual(await h.screenRows(page), Array(25).fill(" ".repeat(80)));
    assert.deepEqual(await pageState(page), {
      state: "idle", cursor: [1, 1], focused: false, run: false, break: true, addFiles: false, remove: [false],
    });
    assert.equal(await page.$eval("[data-qbconv=screen]", (screen) => screen.dataset.tones), "0");
    await h.startRun(page);
    assert.deepEqual(await pageState(page), {
      state: "running", cursor: [3, kPrompt.length + 1], focused: true, run: true, break: false, addFiles: true,
      remove: [true],
    });
    await press(page, ["\n"]);
    await h.waitForEnd(page);
    assert.deepEqual(await pageState(page), {
      state: "ended", cursor: [5, 28], focused: true, run: false, break: true, addFiles: false, remove: [false],
    });
  });

  test("screen: the next run starts where the last left the cursor, as a fresh run", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"BOUNCE.BAS": kBounce});
    const runs = ["NONE.BAS\n", "BOUNCE.BAS\n", "BOUNCE.BAS\n"];
    const folder = h.nativeFolder({"BOUNCE.BAS": kBounce});
    let transcript = "";
    for (const keys of runs) {
      await h.startRun(page);
      await press(page, [keys]);
      await h.waitForEnd(page);
      transcript += h.nativeTranscript(keys, folder).join("\n");
    }
    rmSync(folder, {recursive: true, force: true});
    await h.expectScreenIsTranscript(assert, page, transcript.split("\n"));
  });

  test("screen: light grey on black, the PC's colour 7, in the glyphs of the page's font", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.startRun(page);
    await press(page, ["\u263a\u2592\n"]);
    await h.waitForEnd(page);
    const cells = await page.$$eval("[data-qbconv=row] > span:not(.cursor)", (spans) => spans.map((span) => {
      const style = getComputedStyle(span);
      return {text: span.textContent.trim(), color: style.color, background: style.backgroundColor, font: style.fontFamily};
    }));
    assert.ok(cells.some((cell) => cell.text === kPrompt.trim() + " \u263a\u2592"));
    for (const cell of cells) {
      assert.equal(cell.color, "rgb(170, 170, 170)");
      assert.equal(cell.background, "rgb(0, 0, 0)");
      assert.match(cell.font, /^"QBConv PC"/);
    }
    assert.equal(await page.evaluate(() => document.fonts.check('16px "QBConv PC"', "\u263a\u2592\u2302")), true);
  });

  test("screen: scaled to the window, its shape kept", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    const shapes = [];
    for (const viewport of [{width: 1280, height: 800}, {width: 800, height: 1000}, {width: 1920, height: 600}]) {
      await page.setViewport(viewport);
      const box = await page.$eval("[data-qbconv=screen]", (screen) => {
        const rect = screen.getBoundingClientRect();
        return {right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height};
      });
      assert.ok(box.right <= viewport.width && box.bottom <= viewport.height, JSON.stringify({viewport, box}));
      shapes.push(box.width / box.height);
    }
    for (const shape of shapes) assert.ok(Math.abs(shape - shapes[0]) < 0.02, JSON.stringify(shapes));
  });

  test("disk: several files added at once with the file picker, one replacing its namesake", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"A.BAS": "OLD\r\n"});
    await h.addFiles(page, {"A.BAS": "PRINT 1\r\n", "B.BAS": kBounce, "c.bas": "X"});
    const listed = await page.$$eval("[data-qbconv=files] li", (items) => items.map((item) => item.textContent));
    assert.deepEqual(listed, ["A.BAS9 bytesRemove", "B.BAS503 bytesRemove", "c.bas1 byteRemove"]);
    assert.equal((await h.diskFile(page, "A.BAS")).toString(), "PRINT 1\r\n");
    assert.equal(await page.$eval("[data-qbconv=message]", (element) => element.textContent), "");
  });

  test("disk: files added by dropping, listed with their sizes, removed", async () => {
    const {page} = await h.openPage(chromium.browser, server.origin);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["PRINT 1\r\n"], "ONE.BAS"));
      data.items.add(new File([""], "EMPTY.BAS"));
      document.querySelector("main").dispatchEvent(
          new DragEvent("drop", {dataTransfer: data, bubbles: true, cancelable: true}));
    });
    await page.waitForSelector("[data-qbconv=file][data-name='ONE.BAS']");
    const listed = await page.$$eval("[data-qbconv=files] li", (items) => items.map((item) => item.textContent));
    assert.deepEqual(listed, ["EMPTY.BAS0 bytesRemove", "ONE.BAS9 bytesRemove"]);
    assert.equal(await page.$eval("[data-qbconv=file][data-name='ONE.BAS']", (link) => link.download), "ONE.BAS");
    await page.click("[data-qbconv=remove][data-name='ONE.BAS']");
    await page.waitForFunction(() => !document.querySelector("[data-qbconv=file][data-name='ONE.BAS']"));
    await h.startRun(page);
    await press(page, ["ONE.BAS\n"]);
    await h.waitForEnd(page);
    assert.match((await h.screenLines(page)).at(-1), /^Error 53  at pgm-ctr: 1100$/);
    assert.deepEqual(await h.diskNames(page), ["EMPTY.BAS"]);
  });

  test("requests: only the page's own files, from its own origin, and none during a run", async () => {
    const {page, requests, errors} = await h.openPage(chromium.browser, server.origin);
    await h.addFiles(page, {"BOUNCE.BAS": kBounce});
    await h.startRun(page);
    await press(page, ["BOUNCE.BAS\u2022", ["Backspace"], "\n"]);
    await h.waitForEnd(page);
    await h.diskFile(page, "BOUNCE.TB");
    const pageFiles = ["/", "/page.css", "/page.js", "/qbconv-core.js", "/qbconv-core.wasm", "/cp437.woff2"];
    const foreign = requests.filter((url) => !url.startsWith(`${server.origin}/`) && !url.startsWith("blob:"));
    assert.deepEqual(foreign, []);
    const ownPaths = requests.filter((url) => url.startsWith(`${server.origin}/`)).map((url) => new URL(url).pathname);
    assert.deepEqual([...ownPaths].sort(), [...pageFiles].sort());
    assert.deepEqual(errors, []);
    const html = readFileSync(join(h.pageFolder, "index.html"), "utf8");
    assert.match(html, /<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self';/);
    assert.match(html, /<link rel="icon" href="data:,">/);
    assert.doesNotMatch(html, /<script>|<script(?![^>]*\bsrc=)|<style|\sstyle=|\son[a-z]+=/);
  });
});
