// Checks a folder of the page as its users get it (the web zip unpacked): served by a plain
// static server, the page converts each example in headless Chromium as the Linux build
// converts it, asks for nothing but the folder's own files, reports no error and names the
// release's version in its title.
//   QBCONV_NATIVE_TOOL=build-release/qbconv QBCONV_SOURCE_DIR=. QBCONV_VERSION=1.0.0 \
//     node build-web/web-tests/page_folder_check.js FOLDER
import assert from "node:assert/strict";
import {readdirSync, readFileSync} from "node:fs";
import {join, resolve} from "node:path";

import {
  addFiles,
  diskFile,
  expectScreenIsTranscript,
  nativeFolder,
  nativeTranscript,
  openPage,
  sourceFolder,
  startBrowser,
  startRun,
  startServer,
  typeText,
  waitForEnd,
} from "./harness.js";

const folder = resolve(process.argv[2] ?? "");
const shipped = new Set(readdirSync(folder, {recursive: true}).map((name) => `/${name}`));
const server = await startServer(folder);
const chromium = await startBrowser();
try {
  for (const example of ["BOUNCE", "SCORES", "QUIRKS"]) {
    const name = `${example}.BAS`;
    const source = readFileSync(join(sourceFolder, "examples", name));
    const {page, requests, errors} = await openPage(chromium.browser, server.origin);
    assert.equal(await page.title(), `qbconv ${process.env.QBCONV_VERSION}`, "the page's title");
    await addFiles(page, {[name]: source});
    await startRun(page);
    await typeText(page, `${name}\n`);
    await waitForEnd(page);
    await expectScreenIsTranscript(assert, page, nativeTranscript(`${name}\n`, nativeFolder({[name]: source})));
    assert.deepEqual(await diskFile(page, `${example}.TB`),
                     readFileSync(join(sourceFolder, "examples", `${example}.TB`)),
                     `${example}.TB saved from the page differs from examples/${example}.TB`);
    assert.deepEqual(errors, [], `the page reported errors converting ${name}`);
    const foreign = requests.filter((url) => !url.startsWith(`${server.origin}/`) && !url.startsWith("blob:"));
    assert.deepEqual(foreign, [], "the page asked another origin");
    await page.close();
    console.log(`web: ${name} converts in headless Chromium as the Linux build converts it`);
  }
  const missing = server.served.filter((path) => path !== "/" && !shipped.has(path));
  assert.deepEqual(missing, [], "the page asked for files its folder does not hold");
} finally {
  await chromium.close();
  await server.close();
}
