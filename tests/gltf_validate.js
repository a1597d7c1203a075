#!/usr/bin/env node
// Checks glTF files with the Khronos glTF validator (npm's gltf-validator, the reference
// implementation, which nobody here wrote): each file with the buffers and pictures it names,
// read from beside it. Prints a line per file and each error with its JSON pointer; exits 1
// when any file has an error (warnings, infos and hints are counted, not failed), 2 on a wrong
// command line, 77 (a skip, for CTest) when the validator is not installed.
//
//   node tests/gltf_validate.js VALIDATOR FILE...
//
// VALIDATOR is the package's folder (build/tools/node_modules/gltf-validator, where run.sh
// installs the version it pins).
"use strict";
const fs = require("fs");
const path = require("path");

async function check(validator, file) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 0,
        writeTimestamp: false,
        externalResourceFunction: (uri) =>
            fs.promises.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))).then((b) => new Uint8Array(b)),
    });
    const issues = report.issues;
    console.log(`${issues.numErrors ? "FAIL" : "ok  "} ${file}: ${issues.numErrors} errors, ${issues.numWarnings} ` +
                `warnings, ${issues.numInfos} infos, ${issues.numHints} hints`);
    for (const m of issues.messages)
        if (m.severity === 0) console.log(`     ${m.pointer || "/"}: ${m.code}: ${m.message}`);
    return issues.numErrors === 0;
}

async function main() {
    const [dir, ...files] = process.argv.slice(2);
    if (!dir || files.length === 0) {
        console.error("usage: gltf_validate.js VALIDATOR FILE...");
        process.exit(2);
    }
    if (!fs.existsSync(path.join(dir, "package.json"))) {
        console.log(`skipped: the glTF validator is not installed in ${dir} (./run.sh test installs it)`);
        process.exit(77);
    }
    const validator = require(path.resolve(dir));
    console.log(`glTF validator ${validator.version()}`);
    let ok = true;
    for (const file of files) {
        try {
            ok = (await check(validator, file)) && ok;
        } catch (error) {
            console.log(`FAIL ${file}: ${error}`);
            ok = false;
        }
    }
    process.exit(ok ? 0 : 1);
}

main();
