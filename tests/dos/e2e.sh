#!/bin/bash
echo "SKIP: not yet"; exit 77
