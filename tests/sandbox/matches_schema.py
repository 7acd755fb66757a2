#!/usr/bin/env python3
"""Checks a JSON document against one of docs/json's schemas.

Usage: matches_schema.py SCHEMA DOCUMENT-TEXT
Exit 0 when it holds; 1, with each failure on standard error, when it does not.
The schemas refer to one another by file name: all of them are loaded first, by that
name, so that nothing is fetched. Debian's python3-jsonschema (4.10) resolves them with its
RefResolver; a newer one, which has the referencing library, with a registry.
"""
import json
import pathlib
import sys

import jsonschema

schema_path = pathlib.Path(sys.argv[1]).resolve()
store = {path.name: json.loads(path.read_text()) for path in schema_path.parent.glob("*.schema.json")}
schema = store[schema_path.name]
validator_class = jsonschema.validators.validator_for(schema)
validator_class.check_schema(schema)
try:
    import referencing

    registry = referencing.Registry().with_resources(
        (name, referencing.Resource.from_contents(contents)) for name, contents in store.items()
    )
    validator = validator_class(schema, registry=registry)
except ImportError:
    validator = validator_class(schema, resolver=jsonschema.RefResolver(base_uri="", referrer=schema, store=store))
try:
    document = json.loads(sys.argv[2])
except json.JSONDecodeError as error:
    print(f"not JSON: {error}", file=sys.stderr)
    sys.exit(1)
errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
for error in errors:
    where = "/".join(str(part) for part in error.absolute_path) or "(the document)"
    print(f"{schema_path.name}: {where}: {error.message}", file=sys.stderr)
sys.exit(1 if errors else 0)
