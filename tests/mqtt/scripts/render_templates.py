#!/usr/bin/python3
"""Renders the templates of Home Assistant discovery configs as Home Assistant would.

Input (stdin): {"configs": [config, ...], "messages": {topic: payload}}. Each config's
value_template is rendered with value_json = the JSON of the message on its
state_topic, its json_attributes_template with the message on json_attributes_topic.
Undefined names are errors, as Home Assistant logs them. Output (stdout):
{unique_id: {"value": text, "attributes": text}} or {unique_id: {"error": text}}.
"""
import json
import sys

import jinja2

env = jinja2.Environment(undefined=jinja2.StrictUndefined)
request = json.load(sys.stdin)
messages = request["messages"]
out = {}
for config in request["configs"]:
    rendered = {}
    try:
        for key, topic_key, name in (("value_template", "state_topic", "value"),
                                     ("json_attributes_template", "json_attributes_topic", "attributes")):
            if key in config:
                value_json = json.loads(messages[config[topic_key]])
                rendered[name] = env.from_string(config[key]).render(value_json=value_json)
    except Exception as e:  # every failure is the test's finding
        rendered = {"error": f"{type(e).__name__}: {e}"}
    out[config["unique_id"]] = rendered
json.dump(out, sys.stdout)
