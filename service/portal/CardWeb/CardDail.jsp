<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>正在呼叫</title></head>
<body>
<h1>正在呼叫</h1>
<p><a href="/CardWeb/card.html">返回卡业务</a></p>
<p><small>本机演示服务的门户页面</small></p>
</body></html>
